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
