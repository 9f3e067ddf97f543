#include "KEMCommon/SettingsXml.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <system_error>

#include "KEMCommon/Log.h"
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

// Whether the elements of text nest no deeper than limit, counted so that the count is
// never below the depth TinyXML's recursive parser would reach: comments and CDATA are
// skipped exactly as it skips them, and a declaration or unknown tag whose end it might
// find elsewhere (a '>' inside quotes) is refused.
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
        if (text.substr(i, 4) == "<!--") {
            skipPast(i + 4, "-->");
        } else if (text.substr(i, 9) == "<![CDATA[") {
            skipPast(i + 9, "]]>");
        } else if (next == '/') {
            if (depth > 0)
                --depth;
            skipPast(i + 2, ">");
        } else {
            const bool element = NameStart(next);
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
            if (!element && quote != 0)
                return false;
            if (element && j < text.size() && text[j - 1] != '/' && ++depth > limit)
                return false;
            i = j;
        }
    }
    return true;
}

} // namespace

bool ParseText(const std::string& text, TiXmlDocument& doc)
{
    doc.Clear();
    // The parser (and the document's destructor and printer) recurse once per level: text
    // nested deeper than any settings document would exhaust the stack.
    if (text.size() > kMaxTextBytes || !NestsWithin(text, kMaxNesting)) {
        KEM_LOG("Settings text refused: larger than " + std::to_string(kMaxTextBytes) + " bytes or nested deeper than " +
                std::to_string(kMaxNesting) + " levels");
        return false;
    }
    // The parser steps over a multi-byte sequence by its lead byte alone: one cut short at
    // the end would take it past the terminating zero.
    if (!platform::IsValidUtf8(text)) {
        KEM_LOG("Settings text refused: not UTF-8");
        return false;
    }
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    return !doc.Error() && doc.FirstChild() != nullptr;
}

int LoadFile(const std::string& path, TiXmlDocument& doc, FileEncoding& encoding)
{
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr)
        return 0;
    std::fclose(probe);
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > kMaxTextBytes) {
        KEM_LOG("Settings file \"" + path + "\" is larger than " + std::to_string(kMaxTextBytes) + " bytes");
        return -1;
    }
    std::string bytes;
    if (!ReadAll(path, bytes))
        return -1;
    std::string text;
    if (bytes.compare(0, 3, kBom) == 0) {
        encoding = FileEncoding::Utf8Bom;
        text = bytes.substr(3);
        if (!platform::IsValidUtf8(text))
            return -1;
    } else {
        encoding = FileEncoding::Cp936;
        if (!platform::Cp936ToUtf8(bytes, text))
            return -1;
    }
    return ParseText(text, doc) ? 1 : -1;
}

bool SaveFile(const TiXmlDocument& doc, const std::string& path, FileEncoding encoding)
{
    const std::string text = Print(doc, "\r\n");
    std::string bytes;
    if (encoding == FileEncoding::Utf8Bom) {
        bytes = kBom + text;
    } else if (!platform::Utf8ToCp936(text, bytes)) {
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace settings_xml
