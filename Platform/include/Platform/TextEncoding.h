#pragma once
#include <string>
#include <string_view>

// Conversions between UTF-8 (inside the program) and code page 936 (GBK), the encoding of
// files whose format fixes it. False when the input holds bytes the source encoding lacks or
// text the target encoding cannot hold; out is then unspecified.
namespace platform {

bool Cp936ToUtf8(std::string_view in, std::string& out);
bool Utf8ToCp936(std::string_view in, std::string& out);
// As Utf8ToCp936, but never fails: a character code page 936 has no place for (or a byte
// that is no UTF-8) becomes the default character "?", as the platform's conversion writes
// it. For text that must be written whole.
std::string Utf8ToCp936OrDefault(std::string_view in);

bool IsValidUtf8(std::string_view text);

} // namespace platform
