// Linked into a test program, this makes the core play on the path that
// OSC_TEST_VECTOR_PATH names (vector_path_name's names: sse2 or neon for
// the baseline, avx2), before any test runs, so that the same tests run on
// each path (tests/core and tests/voice register a run on the baseline
// beside the run on the path the core takes by itself). Unset, the core
// keeps its own choice. A name the core does not know, or a path this
// processor cannot run, fails every test with one line saying so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "vector_path.h"

namespace {

class VectorPathChoice : public ::testing::Environment {
public:
    void SetUp() override {
        const char* name = std::getenv("OSC_TEST_VECTOR_PATH");
        if (name == nullptr) return;
        for (const osc::VectorPath path : {osc::VectorPath::Baseline, osc::VectorPath::Avx2}) {
            if (std::string(name) != osc::vector_path_name(path)) continue;
            if (!osc::use_vector_path(path)) {
                FAIL() << "OSC_TEST_VECTOR_PATH=" << name << ": this processor cannot run that path";
            }
            return;
        }
        FAIL() << "OSC_TEST_VECTOR_PATH=" << name << " names no vector path of the core";
    }
};

const auto* const choice = ::testing::AddGlobalTestEnvironment(new VectorPathChoice);

}  // namespace
