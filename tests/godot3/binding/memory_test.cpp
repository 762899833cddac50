// The library's own heap, watched from outside: this executable replaces
// malloc and friends (forwarding to the C library's allocator), notes every
// block allocated from code inside the loaded libosc.so, and can refuse
// those allocations. libosc.so carries its own C++ runtime, whose operator
// new calls malloc, so its allocations show up here.
//
// Not for the sanitizer builds: they bring their own allocator.
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "scenario.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<std::uintptr_t> image_begin{0};
std::atomic<std::uintptr_t> image_end{0};
std::atomic<bool> refuse_library_allocations{false};

// The library's live blocks; few at any time.
constexpr std::size_t slot_count = 1024;
std::atomic<void*> library_blocks[slot_count];
std::atomic<int> library_block_count{0};
std::atomic<int> library_allocations{0};

bool from_library(const void* caller) {
    const auto a = reinterpret_cast<std::uintptr_t>(caller);
    return a >= image_begin.load(std::memory_order_relaxed) && a < image_end.load(std::memory_order_relaxed);
}

void note(void* block) {
    if (block == nullptr) return;
    ++library_allocations;
    for (auto& slot : library_blocks) {
        void* empty = nullptr;
        if (slot.compare_exchange_strong(empty, block)) {
            ++library_block_count;
            return;
        }
    }
    std::abort();
}

void forget(void* block) {
    if (block == nullptr || library_block_count.load() == 0) return;
    for (auto& slot : library_blocks) {
        void* expected = block;
        if (slot.compare_exchange_strong(expected, nullptr)) {
            --library_block_count;
            return;
        }
    }
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    if (!from_library(__builtin_return_address(0))) return __libc_malloc(size);
    if (refuse_library_allocations.load()) return nullptr;
    void* block = __libc_malloc(size);
    note(block);
    return block;
}

void* calloc(std::size_t count, std::size_t size) {
    if (!from_library(__builtin_return_address(0))) return __libc_calloc(count, size);
    if (refuse_library_allocations.load()) return nullptr;
    void* block = __libc_calloc(count, size);
    note(block);
    return block;
}

void* realloc(void* block, std::size_t size) {
    const bool library = from_library(__builtin_return_address(0));
    if (library && refuse_library_allocations.load()) return nullptr;
    forget(block);
    void* moved = __libc_realloc(block, size);
    if (library) note(moved);
    return moved;
}

void free(void* block) {
    forget(block);
    __libc_free(block);
}

}  // extern "C"

namespace osc::binding_test {
namespace {

// Watches the scenario's library while it lives.
struct Watch {
    explicit Watch(const Library& library) {
        image_begin = library.image_begin();
        image_end = library.image_end();
    }
    ~Watch() {
        refuse_library_allocations = false;
        image_begin = 0;
        image_end = 0;
    }
};

TEST(LibraryHeap, NoMemoryForTheCellIsAFailedConstruction) {
    Scenario s;
    s.load();
    const Watch watch(s.library);
    godot_object* node = s.engine.object("Node");
    s.engine.clear_log();

    void* user_data = reinterpret_cast<void*>(1);
    {
        const standin::StderrCapture stderr_text;
        refuse_library_allocations = true;
        user_data = s.engine.construct(node);
        refuse_library_allocations = false;
        EXPECT_NE(stderr_text.text(), "");
    }
    EXPECT_EQ(user_data, nullptr);
    const auto errors = s.engine.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].description, std::string(tag) + "error constructing Osc: constructor panicked");
    EXPECT_EQ(errors[0].function, "<native>");
    EXPECT_EQ(errors[0].file, "src/godot3/binding/class_registration.cpp");
    EXPECT_GT(errors[0].stderr_offset, 0);
    EXPECT_EQ(library_block_count.load(), 0);

    // The engine frees the instance it never got: one line, nothing released.
    s.engine.clear_log();
    s.engine.destroy(node, user_data);
    ASSERT_EQ(s.engine.errors().size(), 1u);
    EXPECT_EQ(s.engine.errors()[0].description,
              std::string(tag) + "user data pointer for Osc is null (did the constructor fail?)");

    // With memory again, instances are made as before.
    {
        Instance again(s.engine);
        EXPECT_NE(again.user_data(), nullptr);
        EXPECT_EQ(library_block_count.load(), 1);
        EXPECT_EQ(again.call("frames", {s.engine.real(440.0), s.engine.integer(4), s.engine.real(0.5)}).frames.size(), 4u);
    }
    EXPECT_EQ(library_block_count.load(), 0);
    EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
}

TEST(LibraryHeap, EveryBlockIsGivenBack) {
    Scenario s;
    s.load();
    const Watch watch(s.library);
    library_allocations = 0;
    {
        Instance a(s.engine);
        Instance b(s.engine);
        EXPECT_EQ(library_block_count.load(), 2);
        // Refusals that build their texts on the heap, and a contained failure.
        a.call("frames", {s.engine.real(440.0), s.engine.integer(4)});
        std::thread([&] { a.call("sine"); }).join();
        s.engine.on_call("godot_pool_vector2_array_resize", [&] { b.call("_ready"); });
        b.call("frames", {s.engine.real(440.0), s.engine.integer(4), s.engine.real(0.5)});
        s.engine.clear_hooks();
        s.engine.short_arrays = true;
        {
            const standin::StderrCapture quiet;
            a.call("frames", {s.engine.real(440.0), s.engine.integer(9), s.engine.real(0.5)});
        }
        s.engine.short_arrays = false;
    }
    // Freed on another thread while a call holds it: gone when the call ends.
    godot_object* node = s.engine.object("Node");
    void* user_data = s.engine.construct(node);
    s.engine.on_call("godot_pool_vector2_array_write", [&] {
        s.engine.clear_hooks();
        std::thread([&] { s.engine.destroy(node, user_data); }).join();
        EXPECT_EQ(library_block_count.load(), 1);
    });
    s.engine.call("frames", node, user_data, {s.engine.real(440.0), s.engine.integer(4), s.engine.real(0.5)});

    EXPECT_GT(library_allocations.load(), 3);
    EXPECT_EQ(library_block_count.load(), 0);
    EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
}

TEST(LibraryHeap, AnInstanceFreedAfterTheUnloadIsGivenBack) {
    Scenario s;
    s.load();
    const Watch watch(s.library);
    godot_object* node = s.engine.object("Node");
    void* user_data = s.engine.construct(node);
    ASSERT_NE(user_data, nullptr);
    EXPECT_EQ(library_block_count.load(), 1);
    s.unload();
    s.engine.clear_log();
    s.engine.destroy(node, user_data);
    EXPECT_EQ(library_block_count.load(), 0);
    EXPECT_EQ(s.engine.call_names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace osc::binding_test
