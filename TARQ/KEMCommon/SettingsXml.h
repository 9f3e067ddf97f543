#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include <tinyxml.h>

// Attribute reading and writing in the settings format: integers in signed decimal (16-bit
// values sign-extended, unsigned 32-bit values as their signed bits), floating point in fixed
// notation with 18 decimals; independent of the process locale. Readers leave the value
// unchanged when the attribute is absent or does not parse.
namespace settings_xml {

void SetInt(TiXmlElement* e, const char* name, int32_t value);
void SetDouble(TiXmlElement* e, const char* name, double value);
void SetText(TiXmlElement* e, const char* name, const std::string& value);

bool GetInt(const TiXmlElement* e, const char* name, int32_t& value);
bool GetInt(const TiXmlElement* e, const char* name, int16_t& value);
bool GetInt(const TiXmlElement* e, const char* name, uint32_t& value);
bool GetDouble(const TiXmlElement* e, const char* name, double& value);
bool GetFloat(const TiXmlElement* e, const char* name, float& value);
bool GetText(const TiXmlElement* e, const char* name, std::string& value);

// "%.18lf" without the locale.
std::string FormatDouble(double value);
// Leading blanks and a sign allowed, trailing text ignored, as scanf("%d") reads.
bool ParseInt(const char* text, int64_t& value);
bool ParseDouble(const char* text, double& value);

// Appends a new child element and returns it.
TiXmlElement* AddChild(TiXmlNode* parent, const char* name);

// The document as text, four spaces of indentation, the given line break.
std::string Print(const TiXmlNode& node, const char* lineBreak);

// Bounds no settings document comes near; text beyond them is refused unparsed.
constexpr size_t kMaxTextBytes = 16u << 20;
constexpr int kMaxNesting = 256;

// Settings files are code page 936 on disk and UTF-8 in memory. A file that starts with a
// UTF-8 byte-order mark is UTF-8 and is written back so.
enum class FileEncoding { Cp936, Utf8Bom };
// 1 parsed, 0 missing file, -1 refused: there but not to be opened or read, not text of its encoding, beyond the
// bounds above, or not XML as a whole (text the parser would stop in front of and drop
// counts too; blanks, zero bytes and 0x1A behind the document do not). The reason is
// logged and given through reason.
int LoadFile(const std::string& path, TiXmlDocument& doc, FileEncoding& encoding, std::string* reason = nullptr);
// CR LF line ends. The file is replaced whole or not at all: false, with the reason given
// through why, leaves the file on disk as it was.
bool SaveFile(const TiXmlDocument& doc, const std::string& path, FileEncoding encoding, std::string* why = nullptr);

// Parses UTF-8 text (a recording header); false when it is not XML or beyond the bounds,
// with the reason logged and given through reason.
bool ParseText(const std::string& text, TiXmlDocument& doc, std::string* reason = nullptr);

} // namespace settings_xml
