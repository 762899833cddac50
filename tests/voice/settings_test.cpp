// The table of the voice's settings as every host reads it: one row a
// setting, each a member of NoteSettings and a word of the lock-free block,
// the rows of one group side by side (an inspector opens a group once).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>

#include "live.h"
#include "settings.h"

namespace osc::voice {
namespace {

TEST(Settings, EachRowANameOfItsOwnInAGroupOfNeighbours) {
    std::set<std::string_view> names;
    std::set<std::string_view> groups_closed;
    for (std::size_t i = 0; i < setting_count; ++i) {
        const SettingRow& row = setting_rows[i];
        SCOPED_TRACE(std::string(row.name));
        EXPECT_TRUE(names.insert(row.name).second) << "a second row of the same name";
        EXPECT_EQ(find_setting(row.name), &row);
        for (const char c : row.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << "a property's name";
        EXPECT_FALSE(row.meaning.empty());
        if (i > 0 && setting_rows[i - 1].group != row.group) groups_closed.insert(setting_rows[i - 1].group);
        EXPECT_EQ(groups_closed.count(row.group), 0u) << "the group " << row.group << " opened twice";
    }
    EXPECT_EQ(find_setting("no_such_setting"), nullptr);
}

// A range "least,most,step[,extensions]" holds the default, and is given
// only for numbers.
TEST(Settings, ARangeHoldsItsDefault) {
    for (const SettingRow& row : setting_rows) {
        SCOPED_TRACE(std::string(row.name));
        if (row.range.empty()) continue;
        ASSERT_EQ(row.kind, SettingKind::Number);
        const std::string range(row.range);
        char* end = nullptr;
        const double least = std::strtod(range.c_str(), &end);
        ASSERT_EQ(*end, ',');
        const double most = std::strtod(end + 1, &end);
        ASSERT_EQ(*end, ',');
        const double step = std::strtod(end + 1, &end);
        EXPECT_TRUE(*end == '\0' || *end == ',');
        EXPECT_LT(least, most);
        EXPECT_GT(step, 0.0);
        const double value = std::bit_cast<double>(row.default_bits);
        EXPECT_GE(value, least);
        EXPECT_LE(value, most);
    }
}

// Every setting goes through the block and back as it was set, NaN and
// the extremes of its type included; a new block holds the defaults.
TEST(Settings, TheLockFreeBlockKeepsEveryValueOfEverySetting) {
    LiveSettings live;
    EXPECT_EQ(encode_all(live.load()), encode_all(NoteSettings{}));
    NoteSettings odd;
    odd.shape = Waveform::Noise;
    odd.mode = Mode::Step;
    odd.seed = std::numeric_limits<std::int64_t>::min() / 2;
    odd.frequency = std::numeric_limits<double>::quiet_NaN();
    odd.bend_factor = -std::numeric_limits<double>::infinity();
    odd.length = std::numeric_limits<double>::denorm_min();
    odd.sweep = -0.0;
    odd.vary_seed = true;
    live.store(odd);
    EXPECT_EQ(encode_all(live.load()), encode_all(odd));
    live.set<Setting::vibrato_rate>(6.5);
    EXPECT_EQ(live.get<Setting::vibrato_rate>(), 6.5);
    EXPECT_EQ(live.load().vibrato_rate, 6.5);
    EXPECT_TRUE(std::signbit(live.get<Setting::sweep>()));
    // A flag's word is 0 or 1.
    EXPECT_EQ(encode_all(odd)[static_cast<std::size_t>(Setting::vary_seed)], 1u);
    live.set<Setting::vary_seed>(false);
    EXPECT_FALSE(live.get<Setting::vary_seed>());
    EXPECT_EQ(encode_all(live.load())[static_cast<std::size_t>(Setting::vary_seed)], 0u);
}

}  // namespace
}  // namespace osc::voice
