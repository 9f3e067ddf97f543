#pragma once

// The library's own string table and language. Every Chinese text has its English twin at
// id + 11; the language follows the dialog template chosen by the last handle built.
namespace bresko {

constexpr int kTemplateChinese = 27000;
constexpr int kTemplateEnglish = 27023;
constexpr unsigned kEnglishOffset = 11;

// The template of the last handle built: 27000 for language word 4, else 27023.
int TemplateId();
void ChooseTemplate(int languageWord);
bool IsEnglish();

// Text of a string-table id (1 to 22) as UTF-8; "" for an unknown id.
const char* TableText(unsigned id);
// The text of a Chinese id (1 to 11) in the library's language.
const char* LoadString(unsigned chineseId);

} // namespace bresko
