#pragma once
// A field of a packed record may sit at any address, and the test macros bind references
// to what they compare: they compare a copy instead.
namespace tarq_test {

template <typename T>
constexpr T Unpacked(T value)
{
    return value;
}

} // namespace tarq_test
