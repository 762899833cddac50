// Text put together at compile time, for the lists a binding makes from a
// table (a hint string, the words of a refusal): it lives in static
// storage, and reading it allocates nothing.
#pragma once

#include <cstddef>
#include <string_view>

namespace osc {

template <std::size_t Room>
class FixedText {
public:
    constexpr FixedText& append(std::string_view text) {
        for (char c : text) put(c);
        return *this;
    }
    // Lower-case letters as capitals, the rest as they are.
    constexpr FixedText& append_upper(std::string_view text) {
        for (char c : text) put(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        return *this;
    }
    constexpr FixedText& append_number(std::size_t n) {
        char digits[20] = {};
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        while (count > 0) put(digits[--count]);
        return *this;
    }
    constexpr std::string_view view() const { return {chars_, size_}; }
    constexpr const char* c_str() const { return chars_; }
    constexpr std::size_t size() const { return size_; }

private:
    // Beyond the room is no constant expression: a table that outgrows it
    // fails to build.
    constexpr void put(char c) {
        if (size_ + 1 >= Room) throw "FixedText: no room";
        chars_[size_++] = c;
    }

    char chars_[Room] = {};
    std::size_t size_ = 0;
};

}  // namespace osc
