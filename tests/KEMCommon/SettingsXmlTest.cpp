/*
 * Checks how settings become XML text and files, and how they are read back or refused. LoadFile
 * answers 1 for a document it took, 0 when there is no such file and -1 when the content is
 * refused. It also reports the encoding it found, which goes back into SaveFile so that a file
 * keeps its form. The file tests work in a temporary folder named after the process id, so test
 * processes running side by side do not disturb each other.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include <tinyxml.h>

#include "KEMCommon/SettingsXml.h"
#include "Platform/TextEncoding.h"

using namespace settings_xml;
namespace fs = std::filesystem;

TEST(SettingsXml, NumberFormsAreFixedAndLocaleFree)
{
    EXPECT_EQ(FormatDouble(1.0), "1.000000000000000000");
    // The float is widened, not rounded to 0.1: eighteen decimals show the value it really holds.
    EXPECT_EQ(FormatDouble(static_cast<double>(0.1f)), "0.100000001490116119");
    EXPECT_EQ(FormatDouble(-2.5), "-2.500000000000000000");

    TiXmlElement e("E");
    SetInt(&e, "i16", int16_t(-1));
    // Unsigned values are stored in signed form. 0xFFFFFFFF is written as -1, and reading it into
    // a uint32_t has to give the same 32 bits again.
    SetInt(&e, "u32", static_cast<int32_t>(0xFFFFFFFFu));
    EXPECT_STREQ(e.Attribute("i16"), "-1");
    EXPECT_STREQ(e.Attribute("u32"), "-1");
    uint32_t u = 0;
    ASSERT_TRUE(GetInt(&e, "u32", u));
    EXPECT_EQ(u, 0xFFFFFFFFu);
    int16_t s = 0;
    ASSERT_TRUE(GetInt(&e, "i16", s));
    EXPECT_EQ(s, -1);

    // Absent or unparsable attributes leave the value alone.
    float f = 7.0f;
    e.SetAttribute("bad", "abc");
    EXPECT_FALSE(GetFloat(&e, "bad", f));
    EXPECT_FALSE(GetFloat(&e, "missing", f));
    EXPECT_EQ(f, 7.0f);
    int32_t i = 3;
    e.SetAttribute("lead", "  42xyz");
    // Leading blanks are skipped and reading stops at the first character that is no digit, so a
    // trailing unit or stray text does not make the number fail.
    ASSERT_TRUE(GetInt(&e, "lead", i));
    EXPECT_EQ(i, 42);
}

TEST(SettingsXml, FilesAreCp936WithCrLfAndEscapes)
{
    const fs::path dir = fs::temp_directory_path() / ("settingsxml_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "a.aec").string();

    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    TiXmlElement* root = AddChild(&doc, "TARQ");
    SetText(root, "Name", "视图 a&b <'>");
    SetText(AddChild(root, "Quote"), "Q", "say \"hi\"");
    AddChild(root, "Empty");
    ASSERT_TRUE(SaveFile(doc, path, FileEncoding::Cp936));

    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The expected name is converted as well, because this source holds UTF-8 while the file on
    // disk holds code page bytes.
    std::string gbkName;
    ASSERT_TRUE(platform::Utf8ToCp936("视图", gbkName));
    // rfind from position 0 can only match at the very start, which makes it a test for the
    // prefix.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" ?>\r\n<TARQ Name=\"", 0), 0u) << bytes;
    // A value that contains a double quote is written between single quotes, with the inner quotes
    // escaped all the same.
    EXPECT_NE(bytes.find(gbkName + " a&amp;b &lt;&apos;&gt;\">\r\n    <Quote Q='say &quot;hi&quot;' />\r\n    <Empty />\r\n</TARQ>\r\n"), std::string::npos)
        << bytes;

    TiXmlDocument back;
    // Preset to the other encoding, so the check below proves that LoadFile sets it.
    FileEncoding enc = FileEncoding::Utf8Bom;
    ASSERT_EQ(LoadFile(path, back, enc), 1);
    EXPECT_EQ(enc, FileEncoding::Cp936);
    EXPECT_STREQ(back.FirstChildElement("TARQ")->Attribute("Name"), "视图 a&b <'>");
    EXPECT_STREQ(back.FirstChildElement("TARQ")->FirstChildElement("Quote")->Attribute("Q"), "say \"hi\"");

    // Text that code page 936 cannot hold is saved whole, as UTF-8 with its mark.
    SetText(root, "DataFilePath", "/home/björn/Data/");
    ASSERT_TRUE(SaveFile(doc, path, FileEncoding::Cp936));
    // back still holds the document loaded before. Loading has to replace it: if the new root were
    // added behind the old one, the lookup would find the old TARQ without this attribute.
    ASSERT_EQ(LoadFile(path, back, enc), 1);
    EXPECT_EQ(enc, FileEncoding::Utf8Bom);
    EXPECT_STREQ(back.FirstChildElement("TARQ")->Attribute("DataFilePath"), "/home/björn/Data/");

    // A UTF-8 file with a byte-order mark stays UTF-8 with its mark.
    {
        // The inner block closes the stream, which puts the bytes on disk before LoadFile opens
        // the file.
        std::ofstream out(path, std::ios::binary);
        out << "\xEF\xBB\xBF<TARQ Name=\"视图\" />\n";
    }
    ASSERT_EQ(LoadFile(path, back, enc), 1);
    EXPECT_EQ(enc, FileEncoding::Utf8Bom);
    EXPECT_STREQ(back.FirstChildElement("TARQ")->Attribute("Name"), "视图");
    ASSERT_TRUE(SaveFile(back, path, enc));
    std::ifstream again(path, std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    // The line was written with a bare LF and comes back with CR LF: the encoding is kept, the
    // line end is not.
    EXPECT_EQ(saved.rfind("\xEF\xBB\xBF<TARQ Name=\"视图\" />\r\n", 0), 0u);

    {
        std::ofstream out(path, std::ios::binary);
        out << "not xml at all";
    }
    EXPECT_EQ(LoadFile(path, back, enc), -1);
    EXPECT_EQ(LoadFile((dir / "none.aec").string(), back, enc), 0);
    fs::remove_all(dir);
}

TEST(TextEncoding, Cp936RoundTripAndRejects)
{
    std::string gbk, utf8;
    ASSERT_TRUE(platform::Utf8ToCp936("新视图组", gbk));
    EXPECT_EQ(gbk, "\xD0\xC2\xCA\xD3\xCD\xBC\xD7\xE9");
    ASSERT_TRUE(platform::Cp936ToUtf8(gbk, utf8));
    EXPECT_EQ(utf8, "新视图组");
    EXPECT_FALSE(platform::Cp936ToUtf8("\x81", utf8)); // a lead byte with no trail
    EXPECT_TRUE(platform::IsValidUtf8("a视b"));
    // The first two bytes of a three-byte character.
    EXPECT_FALSE(platform::IsValidUtf8("\xE8\xA7"));
    // An overlong form of the zero character, which UTF-8 forbids even though its bit pattern can
    // be decoded.
    EXPECT_FALSE(platform::IsValidUtf8("\xC0\x80"));

    // Written whole: what the code page lacks becomes the default character.
    const std::pair<std::string, std::string> defaults[] = {
        {"Größe", "Gr??e"},
        {"新ö新", "\xD0\xC2?\xD0\xC2"},
        {"a\xFF" "b", "a?b"},         // no UTF-8 at all
        {"a\xE6\x96", "a?"},          // cut inside a character
    };
    // One question mark stands for one lost character, not for one byte: ö takes two bytes in
    // UTF-8 and yields a single mark, as does the cut pair E6 96. The literal with \xFF is split
    // because the b after it would be read as a further hex digit.
    for (const auto& [in, out] : defaults)
        EXPECT_EQ(platform::Utf8ToCp936OrDefault(in), out) << in;
}

TEST(SettingsXml, TextThatIsNotUtf8IsNotParsed)
{
    TiXmlDocument doc;
    EXPECT_TRUE(ParseText("<TARQ n=\"视\"/>", doc));
    // In turn a character cut off at the end, a lone lead byte behind a complete document and an
    // overlong form. The second shows that the whole text is checked and not just the part that
    // would be parsed.
    for (const char* text : {"<TARQ n=\"\xE8\xA7", "<TARQ/>\xF0", "<TARQ n=\"\xC0\x80\"/>"})
        EXPECT_FALSE(ParseText(text, doc)) << text;
}

namespace {

std::string Repeat(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

TEST(SettingsXml, TextNestedTooDeepIsRefusedWhateverHidesTheNesting)
{
    // One level above the bound and one below it.
    const int deep = kMaxNesting + 1;
    const int fine = kMaxNesting - 1;
    struct Case {
        const char* what;
        std::string text;
        bool parses;
    };
    // Most refused cases contain pieces that would fool a plain count of tags. In <a x="/>"> the
    // quoted /> looks like a self-closing end, so a naive count would stay at zero while the
    // elements really nest. The last case is the reverse: 500 surplus end tags must neither fail
    // the text nor disturb the depth counted after them.
    const Case cases[] = {
        {"plain nesting", Repeat("<a>", deep) + Repeat("</a>", deep), false},
        {"nesting within the bound", Repeat("<a>", fine) + Repeat("</a>", fine), true},
        {"many siblings", "<r>" + Repeat("<a x=\"1\"/><b></b>", 20000) + "</r>", true},
        {"a self-closing look-alike in a value", Repeat("<a x=\"/>\">", deep) + Repeat("</a>", deep), false},
        {"end tags in comments", Repeat("<a><!-- </a> -->", deep) + Repeat("</a>", deep), false},
        {"end tags in CDATA", Repeat("<a><![CDATA[</a>]]>", deep) + Repeat("</a>", deep), false},
        {"a quoted '>' in a declaration", Repeat("<a><?xml version=\"></a>\"?>", 2), false},
        {"end tags in a declaration's value behind a stray quote",
         Repeat("<a><?xml x=\" version=\"></a>\" ?>", deep) + Repeat("</a>", deep), false},
        {"unknown markup with a stray quote", Repeat("<a><\">", deep) + Repeat("</a>", deep), false},
        {"end tags without their elements", Repeat("</a>", 500) + Repeat("<a>", fine) + Repeat("</a>", fine), true},
    };
    for (const Case& c : cases) {
        TiXmlDocument doc;
        EXPECT_EQ(ParseText(c.text, doc), c.parses) << c.what;
    }

    // Deep enough to exhaust the stack if it were parsed.
    TiXmlDocument doc;
    EXPECT_FALSE(ParseText(Repeat("<a>", 100000), doc));
    // The blanks alone reach the size limit, and the two tags put the text seven bytes over it.
    EXPECT_FALSE(ParseText("<a>" + std::string(kMaxTextBytes, ' ') + "</a>", doc));
}

// A settings file is taken whole, and refused with what is wrong with it.
TEST(SettingsXml, FilesAreTakenWholeOrRefusedWithTheirReason)
{
    const fs::path dir = fs::temp_directory_path() / ("tarq_whole_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        std::string bytes;
        int loaded;
        std::string reason;
    };
    // Columns count from 1 and name the first byte that does not belong. In <!DOCTYPE x ">"> the
    // markup ends at its first '>', column 14, so the quote in column 15 is the offender. Texts
    // with zero bytes inside are given with their length, because a string built from a bare
    // literal would end at the first zero.
    const Case cases[] = {
        // Unknown markup ends at its first '>', for the reader as for the parser.
        {"<\">\r\n<TARQ DriverName=\"X\"/>", 1, ""},
        {"<!DOCTYPE TARQ>\r\n<TARQ/>", 1, ""},
        // What the parser would stop in front of.
        {"<\">\">", -1, "not XML from line 1, column 4 on"},
        {"<!DOCTYPE x \">\"><TARQ/>", -1, "not XML from line 1, column 15 on"},
        {"<?xml version=\"1.0\" ?>\r\n<TARQ/>\r\nsettings\r\n", -1, "not XML from line 3, column 1 on"},
        // Padding behind the document holds nothing: blanks, zero bytes of a file written into
        // space set aside for it, the end-of-file mark 0x1A.
        {"<?xml version=\"1.0\" ?>\r\n<TARQ DriverName=\"X\"/>\r\n" + std::string(4096, '\0'), 1, ""},
        {"\xEF\xBB\xBF<TARQ DriverName=\"\xE7\xBD\x90\"/>\r\n\x1A", 1, ""},
        {std::string("<TARQ/>\0\r\n\x1A\0 \t\0", 15), 1, ""},
        // Anything else behind it is content; the place is that of its first byte.
        {std::string("<TARQ/>\r\n\0\0<TARQ/>", 18), -1, "not XML from line 2, column 3 on"},
        {"<TARQ/>\x1A" "settings", -1, "not XML from line 1, column 9 on"},
        // A zero byte inside the document ends the text the parser sees.
        {std::string("<TARQ>\0</TARQ>", 14), -1, "not XML: Error reading Element value."},
        {"<TARQ><Devices></TARQ>", -1, "not XML: Error reading end tag. (line 1, column 16)"},
        {Repeat("<a>", kMaxNesting + 1), -1, "elements nested deeper than 256 levels"},
        {"<TARQ n=\"\x81\"/>", -1, "not code page 936 text"},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / "c.aec").string();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // it is loaded. Each case overwrites the same file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        TiXmlDocument doc;
        FileEncoding encoding;
        std::string reason;
        // The reason is compared word for word, and must be empty for a file that was taken.
        EXPECT_EQ(LoadFile(path, doc, encoding, &reason), c.loaded) << c.bytes;
        EXPECT_EQ(reason, c.reason) << c.bytes;
        if (c.loaded != 1)
            continue;
        // What is written reads back.
        ASSERT_TRUE(SaveFile(doc, path, encoding));
        TiXmlDocument again;
        EXPECT_EQ(LoadFile(path, again, encoding), 1) << c.bytes;
        // Compares the two documents in printed form, so that content and structure count and not
        // the bytes of the file.
        EXPECT_EQ(Print(again, "\n"), Print(doc, "\n"));
    }
    fs::remove_all(dir);
}
