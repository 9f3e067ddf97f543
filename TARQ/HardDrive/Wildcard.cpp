/*
 * Consumes pattern and name from the front in step, recursing only at a star, where each possible
 * rest of the name is tried.
 */
#include "HardDrive/Wildcard.h"

namespace {

char Fold(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool Match(std::string_view p, std::string_view n)
{
    for (;;) {
        if (p.empty())
            return n.empty();
        const char c = p.front();
        if (c == '*') {
            while (!p.empty() && p.front() == '*')
                p.remove_prefix(1);
            if (p.empty())
                return true;
            // The empty rest is tried too, so "*.*" matches "abc": the star takes all of it and
            // ".*" then matches the end.
            for (;;) {
                if (Match(p, n))
                    return true;
                if (n.empty())
                    return false;
                n.remove_prefix(1);
            }
        }
        if (c == '?') {
            if (n.empty() || n.front() == '.') {
                while (!p.empty() && p.front() == '?')
                    p.remove_prefix(1);
                continue;
            }
            p.remove_prefix(1);
            n.remove_prefix(1);
            continue;
        }
        // Lets "abc.*" match "abc", while "abc.d" still needs its extension.
        if (c == '.' && n.empty() && (p.size() == 1 || p[1] == '?' || p[1] == '*')) {
            p.remove_prefix(1);
            continue;
        }
        if (n.empty() || Fold(c) != Fold(n.front()))
            return false;
        p.remove_prefix(1);
        n.remove_prefix(1);
    }
}

} // namespace

bool MatchWildcard(std::string_view pattern, std::string_view name)
{
    return Match(pattern, name);
}
