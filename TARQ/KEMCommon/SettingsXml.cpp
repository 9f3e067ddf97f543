#include "KEMCommon/SettingsXml.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <system_error>

#include "KEMCommon/Log.h"
#include "Platform/FileReplacement.h"
#include "Platform/TextEncoding.h"

namespace settings_xml {

std::string FormatDouble(double value)
{
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 18);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0.000000000000000000");
}

namespace {

// Leading blanks and a sign are skipped; the number ends where its characters end.
template <typename T>
bool ParseNumber(const char* text, T& value)
{
    if (text == nullptr)
        return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    if (*p == '+')
        ++p;
    const char* end = p + std::char_traits<char>::length(p);
    T v{};
    if (std::from_chars(p, end, v).ec != std::errc())
        return false;
    value = v;
    return true;
}

} // namespace

bool ParseInt(const char* text, int64_t& value)
{
    return ParseNumber(text, value);
}

bool ParseDouble(const char* text, double& value)
{
    return ParseNumber(text, value);
}

void SetInt(TiXmlElement* e, const char* name, int32_t value)
{
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    e->SetAttribute(name, std::string(buf, r.ptr));
}

void SetDouble(TiXmlElement* e, const char* name, double value)
{
    e->SetAttribute(name, FormatDouble(value));
}

void SetText(TiXmlElement* e, const char* name, const std::string& value)
{
    e->SetAttribute(name, value);
}

bool GetInt(const TiXmlElement* e, const char* name, int32_t& value)
{
    int64_t v;
    if (e == nullptr || !ParseInt(e->Attribute(name), v))
        return false;
    value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
}

bool GetInt(const TiXmlElement* e, const char* name, int16_t& value)
{
    int32_t v;
    if (!GetInt(e, name, v))
        return false;
    value = static_cast<int16_t>(v);
    return true;
}

bool GetInt(const TiXmlElement* e, const char* name, uint32_t& value)
{
    int64_t v;
    if (e == nullptr || !ParseInt(e->Attribute(name), v))
        return false;
    value = static_cast<uint32_t>(v); // a negative value gives back the same 32 bits
    return true;
}

bool GetDouble(const TiXmlElement* e, const char* name, double& value)
{
    return e != nullptr && ParseDouble(e->Attribute(name), value);
}

bool GetFloat(const TiXmlElement* e, const char* name, float& value)
{
    double v;
    if (!GetDouble(e, name, v))
        return false;
    value = static_cast<float>(v);
    return true;
}

bool GetText(const TiXmlElement* e, const char* name, std::string& value)
{
    const char* v = e != nullptr ? e->Attribute(name) : nullptr;
    if (v == nullptr)
        return false;
    value = v;
    return true;
}

TiXmlElement* AddChild(TiXmlNode* parent, const char* name)
{
    return parent->LinkEndChild(new TiXmlElement(name))->ToElement();
}

std::string Print(const TiXmlNode& node, const char* lineBreak)
{
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak(lineBreak);
    node.Accept(&printer);
    return printer.Str();
}

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

bool ReadAll(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool NameStart(unsigned char c)
{
    return std::isalpha(c) != 0 || c == '_' || c >= 127;
}

bool NameChar(unsigned char c)
{
    return NameStart(c) || std::isdigit(c) != 0 || c == '-' || c == '.' || c == ':';
}

bool Space(unsigned char c)
{
    return std::isspace(c) != 0;
}

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word)
{
    if (text.size() - at < word.size())
        return false;
    for (size_t k = 0; k < word.size(); ++k) {
        if (std::tolower(static_cast<unsigned char>(text[at + k])) != word[k])
            return false;
    }
    return true;
}

// Blanks as the parser skips them, UTF-8 byte-order marks and non-characters included.
size_t SkipBlanks(std::string_view text, size_t i)
{
    while (i < text.size()) {
        if (text.substr(i, 3) == "\xEF\xBB\xBF" || text.substr(i, 3) == "\xEF\xBF\xBE" ||
            text.substr(i, 3) == "\xEF\xBF\xBF")
            i += 3;
        else if (Space(static_cast<unsigned char>(text[i])))
            ++i;
        else
            break;
    }
    return i;
}

// Where the parser ends a declaration that starts at i ("<?xml"): only the values of
// "version", "encoding" and "standalone" are read as quoted; anything else is stepped over
// up to a blank or '>'. npos when the parser fails on it (and so stops there).
size_t DeclarationEnd(std::string_view text, size_t i)
{
    size_t p = i + 5;
    while (p < text.size()) {
        if (text[p] == '>')
            return p + 1;
        p = SkipBlanks(text, p);
        if (p >= text.size())
            return std::string_view::npos;
        if (StartsWithNoCase(text, p, "version") || StartsWithNoCase(text, p, "encoding") ||
            StartsWithNoCase(text, p, "standalone")) {
            while (p < text.size() && NameChar(static_cast<unsigned char>(text[p])))
                ++p;
            p = SkipBlanks(text, p);
            if (p >= text.size() || text[p] != '=')
                return std::string_view::npos;
            p = SkipBlanks(text, p + 1);
            if (p >= text.size())
                return std::string_view::npos;
            if (text[p] == '"' || text[p] == '\'') {
                const size_t close = text.find(text[p], p + 1);
                if (close == std::string_view::npos || close + 1 >= text.size())
                    return std::string_view::npos;
                p = close + 1;
            } else {
                while (p < text.size() && !Space(static_cast<unsigned char>(text[p])) && text[p] != '/' &&
                       text[p] != '>') {
                    if (text[p] == '"' || text[p] == '\'')
                        return std::string_view::npos;
                    ++p;
                }
            }
        } else {
            while (p < text.size() && text[p] != '>' && !Space(static_cast<unsigned char>(text[p])))
                ++p;
        }
    }
    return std::string_view::npos;
}

// Whether the elements of text nest no deeper than limit. Every kind of markup is stepped
// over exactly as TinyXML's recursive parser steps over it (comments, CDATA, declarations,
// and unknown markup such as "<!DOCTYPE ...>" or "<\">", which ends at its first '>'), so
// the count is never below the depth the parser would reach.
bool NestsWithin(std::string_view text, int limit)
{
    int depth = 0;
    size_t i = 0;
    const auto skipPast = [&](size_t from, std::string_view end) {
        const size_t e = text.find(end, from);
        i = e == std::string_view::npos ? text.size() : e + end.size();
    };
    while ((i = text.find('<', i)) != std::string_view::npos) {
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (StartsWithNoCase(text, i, "<?xml")) {
            const size_t end = DeclarationEnd(text, i);
            if (end == std::string_view::npos)
                return true; // the parser stops here
            i = end;
        } else if (text.substr(i, 4) == "<!--") {
            skipPast(i + 4, "-->");
        } else if (text.substr(i, 9) == "<![CDATA[") {
            skipPast(i + 9, "]]>");
        } else if (next == '/') {
            if (depth > 0)
                --depth;
            skipPast(i + 2, ">");
        } else if (!NameStart(next)) {
            skipPast(i + 1, ">");
        } else {
            char quote = 0;
            size_t j = i + 1;
            for (; j < text.size(); ++j) {
                const char c = text[j];
                if (quote != 0) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (j < text.size() && text[j - 1] != '/' && ++depth > limit)
                return false;
            i = j;
        }
    }
    return true;
}

// "line L, column C" of a byte offset, both counted from 1.
std::string PlaceOf(std::string_view text, size_t offset)
{
    const std::string_view before = text.substr(0, offset);
    const size_t line = static_cast<size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    const size_t lineStart = before.rfind('\n');
    const size_t column = offset - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Parses text; the end of what the parser took is returned through parsedUpTo.
bool Parse(const std::string& text, TiXmlDocument& doc, std::string& reason, size_t& parsedUpTo)
{
    doc.Clear();
    parsedUpTo = 0;
    // The parser (and the document's destructor and printer) recurse once per level: text
    // nested deeper than any settings document would exhaust the stack.
    if (text.size() > kMaxTextBytes) {
        reason = "larger than " + std::to_string(kMaxTextBytes) + " bytes";
        return false;
    }
    if (!NestsWithin(text, kMaxNesting)) {
        reason = "elements nested deeper than " + std::to_string(kMaxNesting) + " levels";
        return false;
    }
    // The parser steps over a multi-byte sequence by its lead byte alone: one cut short at
    // the end would take it past the terminating zero.
    if (!platform::IsValidUtf8(text)) {
        reason = "not UTF-8";
        return false;
    }
    const char* end = doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error() || doc.FirstChild() == nullptr) {
        reason = std::string("not XML: ") + (doc.ErrorDesc() != nullptr ? doc.ErrorDesc() : "no content");
        // Row 0: the parser ran out of text and has no place to give.
        if (doc.ErrorRow() > 0)
            reason += " (line " + std::to_string(doc.ErrorRow()) + ", column " + std::to_string(doc.ErrorCol()) + ")";
        return false;
    }
    parsedUpTo = end != nullptr ? static_cast<size_t>(end - text.c_str()) : text.size();
    return true;
}

// Past the bytes a file may end in behind its document, which hold nothing: blanks, zero
// bytes (a file written into space set aside for it) and the end-of-file mark 0x1A.
size_t SkipPadding(std::string_view text, size_t i)
{
    for (i = SkipBlanks(text, i); i < text.size() && (text[i] == '\0' || text[i] == '\x1A');)
        i = SkipBlanks(text, i + 1);
    return i;
}

// A settings file is taken whole or not at all: the parser stops without complaint in front
// of text it cannot take, and what follows would be lost unseen at the next save. Padding
// behind the document (the parser stops at its first zero byte) loses nothing.
bool ParseWhole(const std::string& text, TiXmlDocument& doc, std::string& reason)
{
    size_t parsedUpTo = 0;
    if (!Parse(text, doc, reason, parsedUpTo))
        return false;
    const size_t content = SkipPadding(text, parsedUpTo);
    if (content < text.size()) {
        reason = "not XML from " + PlaceOf(text, content) + " on";
        doc.Clear();
        return false;
    }
    return true;
}

} // namespace

bool ParseText(const std::string& text, TiXmlDocument& doc, std::string* reason)
{
    std::string why;
    size_t parsedUpTo = 0;
    if (Parse(text, doc, why, parsedUpTo))
        return true;
    KEM_LOG("Settings text refused: " + why);
    if (reason != nullptr)
        *reason = why;
    return false;
}

int LoadFile(const std::string& path, TiXmlDocument& doc, FileEncoding& encoding, std::string* reason)
{
    std::string why;
    // A save cut by a kill is read as the whole file it was, not refused as torn.
    platform::MendAfterKilledWriters(std::filesystem::path(path).parent_path());
    const int loaded = [&] {
        std::FILE* probe = std::fopen(path.c_str(), "rb");
        if (probe == nullptr) {
            // Only a file that is not there is missing; one that is there and cannot be
            // opened holds settings that a fresh skeleton must not overwrite.
            const int error = errno;
            if (error == ENOENT)
                return 0;
            why = "cannot be opened: " + std::generic_category().message(error);
            return -1;
        }
        std::fclose(probe);
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(path, ec);
        if (!ec && size > kMaxTextBytes) {
            why = "larger than " + std::to_string(kMaxTextBytes) + " bytes";
            return -1;
        }
        std::string bytes;
        if (!ReadAll(path, bytes)) {
            why = "cannot be read";
            return -1;
        }
        std::string text;
        if (bytes.compare(0, 3, kBom) == 0) {
            encoding = FileEncoding::Utf8Bom;
            text = bytes.substr(3);
            if (!platform::IsValidUtf8(text)) {
                why = "not UTF-8 after its byte-order mark";
                return -1;
            }
        } else {
            encoding = FileEncoding::Cp936;
            if (!platform::Cp936ToUtf8(bytes, text)) {
                why = "not code page 936 text";
                return -1;
            }
        }
        return ParseWhole(text, doc, why) ? 1 : -1;
    }();
    if (loaded < 0) {
        KEM_LOG("Settings file \"" + path + "\" refused: " + why);
        if (reason != nullptr)
            *reason = why;
    }
    return loaded;
}

bool SaveFile(const TiXmlDocument& doc, const std::string& path, FileEncoding encoding, std::string* why)
{
    const std::string text = Print(doc, "\r\n");
    // A file that would not load again is not written: the one on disk stays readable.
    std::string refused;
    TiXmlDocument check;
    if (!ParseWhole(text, check, refused)) {
        KEM_LOG("Settings file \"" + path + "\" not written, it would not read back: " + refused);
        if (why != nullptr)
            *why = "it would not read back: " + refused;
        return false;
    }
    std::string bytes;
    if (encoding == FileEncoding::Utf8Bom) {
        bytes = kBom + text;
    } else if (!platform::Utf8ToCp936(text, bytes)) {
        // A folder or name in a script code page 936 lacks: kept whole as UTF-8 with its mark,
        // which reads back the same, rather than the settings not being saved at all.
        KEM_LOG("Settings file \"" + path + "\" holds text outside code page 936; written as UTF-8");
        bytes = kBom + text;
    }
    std::string failure;
    if (!platform::ReplaceFileWhole(path, bytes, &failure)) {
        KEM_LOG("Settings file \"" + path + "\" not written, kept as it was: " + failure);
        if (why != nullptr)
            *why = failure;
        return false;
    }
    return true;
}

} // namespace settings_xml
