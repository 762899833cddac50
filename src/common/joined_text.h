// Pieces of text joined into a buffer of a fixed size, zero-terminated, for
// the lines the bindings send on paths that must not allocate or throw. A
// text longer than the buffer is cut.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace osc {

template <std::size_t Size>
class JoinedText {
public:
    explicit JoinedText(std::initializer_list<std::string_view> pieces) noexcept {
        std::size_t used = 0;
        for (std::string_view piece : pieces) {
            const std::size_t room = Size - 1 - used;
            const std::size_t n = piece.size() < room ? piece.size() : room;
            std::memcpy(text_ + used, piece.data(), n);
            used += n;
        }
        text_[used] = '\0';
    }
    const char* c_str() const { return text_; }

private:
    char text_[Size];
};

}  // namespace osc
