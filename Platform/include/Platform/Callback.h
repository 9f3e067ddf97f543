#pragma once
#include <cstdint>

// A consumer reached through one operation: a code and a parameter in, a result out.
class ICallback {
public:
    virtual ~ICallback() = default;
    virtual int64_t Invoke(int64_t code, int64_t parameter) = 0;
};

// Binds an object and one of its member functions to ICallback.
template <typename T>
class CCallback : public ICallback {
public:
    using Member = int64_t (T::*)(int64_t code, int64_t parameter);

    CCallback(T* object, Member member) : m_Object(object), m_Member(member) {}

    int64_t Invoke(int64_t code, int64_t parameter) override { return (m_Object->*m_Member)(code, parameter); }

private:
    T* m_Object;
    Member m_Member;
};

// Two int32 values carried by value in a callback's parameter (a grid cell's row and
// column): low half, high half.
inline int64_t PackCallbackPair(int32_t low, int32_t high)
{
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                                static_cast<uint32_t>(low));
}
inline int32_t CallbackPairLow(int64_t parameter)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(parameter)));
}
inline int32_t CallbackPairHigh(int64_t parameter)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(parameter) >> 32));
}
