// An enum of the class Osc as the engine knows it (Osc.Shape, Osc.Mode),
// made at compile time from one of the core's tables (shapes.h, modes.h):
// its constants' names, the inspector's names, and the words that refuse a
// number that is none of them. Every row has `name` (lower case) and
// `title`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calls.h"
#include "decimal.h"
#include "fixed_text.h"
#include "interface.h"
#include "source_position.h"

namespace osc::godot4 {

template <std::size_t Count>
struct EnumWords {
    // PREFIX and the row's name in capitals: SHAPE_SINE.
    std::array<FixedText<48>, Count> constant_names{};
    // The rows' titles joined by commas, the enum hint's text.
    FixedText<512> hint_string;
    // After "cannot set the WHAT to NUMBER": ": an Osc.Shape is SHAPE_SINE
    // (0), ... or SHAPE_SAWTOOTH (3); the shape stays as it was".
    FixedText<512> refusal;
};

template <class Row, std::size_t Count>
constexpr EnumWords<Count> enum_words(const Row (&rows)[Count], std::string_view prefix, std::string_view enum_class,
                                      std::string_view what) {
    EnumWords<Count> words;
    for (std::size_t i = 0; i < Count; ++i) {
        words.constant_names[i].append(prefix).append_upper(rows[i].name);
        if (i > 0) words.hint_string.append(",");
        words.hint_string.append(rows[i].title);
    }
    words.refusal.append(": an ").append(enum_class).append(" is ");
    for (std::size_t i = 0; i < Count; ++i) {
        if (i > 0) words.refusal.append(i + 1 == Count ? " or " : ", ");
        words.refusal.append(words.constant_names[i].view()).append(" (").append_number(i).append(")");
    }
    words.refusal.append("; the ").append(what).append(" stays as it was");
    return words;
}

// The one line refusing `value`, which is none of the enum's numbers, for
// the setter of `what` (the function `function`, bound at `declared`).
template <std::size_t Count>
void refuse_enum_value(const EnumWords<Count>& words, std::string_view what, std::int64_t value, const char* function,
                       SourcePosition declared) {
    gdextension::report_error({tag, "cannot set the ", what, " to ", Decimal(value).text(), words.refusal.view()},
                              function, declared);
}

// The enum's constants on the class `class_name`, under `enum_name`,
// numbered in order.
void register_enum_constants(GDExtensionConstStringNamePtr class_name, const char* enum_name,
                             const FixedText<48>* constant_names, std::size_t count);

}  // namespace osc::godot4
