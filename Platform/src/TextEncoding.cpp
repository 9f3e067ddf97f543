/*
 * Converts text between UTF-8 and code page 936 through iconv, and checks the byte structure of
 * UTF-8. The converters share one loop that enlarges the output as needed. The strict ones return
 * false at the first character that cannot be converted, leaving the text before it in out; the
 * lenient one puts '?' there and goes on.
 */
#include "Platform/TextEncoding.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace platform {

namespace {

// The bytes of the UTF-8 character that starts at text[0], at least 1 and never past its end.
size_t Utf8CharLength(std::string_view text)
{
    // The text must not be empty. A stray continuation byte counts as one, and E4 B8 41 gives 2,
    // so the 'A' after a broken character is kept.
    const auto c = static_cast<unsigned char>(text[0]);
    size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    n = std::min(n, text.size());
    for (size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80)
            return k;
    }
    return n;
}

// substitute: a character the target lacks becomes '?' (only from UTF-8) instead of failing.
bool Convert(const char* to, const char* from, std::string_view in, std::string& out, bool substitute = false)
{
    out.clear();
    if (in.empty())
        return true;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // Only a first guess; E2BIG below doubles it whenever it proves too small.
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t written = 0;
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = out.data() + written;
        size_t dstLeft = out.size() - written;
        const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        // iconv advances its pointers even when it reports an error, so the progress is recorded
        // before the result is looked at.
        written = out.size() - dstLeft;
        if (r != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        if (substitute) {
            // The skip is at least one byte, so the loop moves on even through broken input.
            const size_t skip = Utf8CharLength(std::string_view(src, srcLeft));
            src += skip;
            srcLeft -= skip;
            if (written == out.size())
                out.resize(out.size() * 2);
            out[written++] = '?';
            // Null buffers put the descriptor back into its initial state before the next
            // character.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        ok = false; // EILSEQ or EINVAL: bytes the source encoding does not have
        break;
    }
    iconv_close(cd);
    out.resize(written);
    return ok;
}

} // namespace

bool Cp936ToUtf8(std::string_view in, std::string& out)
{
    return Convert("UTF-8", "CP936", in, out);
}

bool Utf8ToCp936(std::string_view in, std::string& out)
{
    return Convert("CP936", "UTF-8", in, out);
}

std::string Utf8ToCp936OrDefault(std::string_view in)
{
    std::string out;
    Convert("CP936", "UTF-8", in, out, true);
    return out;
}

bool IsValidUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Leads C0 and C1 could only begin overlong forms of ASCII, and those above F4 lie beyond
        // U+10FFFF, so they are refused.
        size_t extra;
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xE0) == 0xC0 && c >= 0xC2)
            extra = 1;
        else if ((c & 0xF0) == 0xE0)
            extra = 2;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
            extra = 3;
        else
            return false;
        // For four bytes with a three-byte lead at i = 2, 2 + 2 >= 4 shows the character is cut
        // off.
        if (i + extra >= text.size() && extra > 0)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

} // namespace platform
