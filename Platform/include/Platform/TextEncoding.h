#pragma once
#include <string>
#include <string_view>

// Conversions between UTF-8 (inside the program) and code page 936 (GBK), the encoding of
// files whose format fixes it. False when the input holds bytes the source encoding lacks or
// text the target encoding cannot hold; out is then unspecified.
namespace platform {

bool Cp936ToUtf8(std::string_view in, std::string& out);
bool Utf8ToCp936(std::string_view in, std::string& out);

bool IsValidUtf8(std::string_view text);

} // namespace platform
