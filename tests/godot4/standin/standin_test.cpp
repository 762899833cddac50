// The stand-in must serve what the library looks up, follow the engine's
// rules where the binding tests lean on them, and notice the faults those
// tests rely on it to notice. Each test plays the library's role through
// get_proc_address, as the library does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine.h"

namespace osc::standin4 {
namespace {

using gdextension::InterfaceFunctions;
using gdextension::interface_function_list;

// The interface as the library binds it: every function looked up by name.
InterfaceFunctions look_up_all() {
    // Zeroed first, so a member the list did not name would be null rather than garbage. The
    // lookup below is static and takes no engine, so each caller has its Engine constructed before
    // it comes here.
    InterfaceFunctions f{};
    for (const auto& info : interface_function_list) {
        GDExtensionInterfaceFunctionPtr entry = Engine::get_proc_address()(info.name);
        // The members have different function pointer types, so the entry goes in as raw bytes at
        // the offset the list gives for it. This holds as long as function pointers of all types
        // have one size. A null entry is copied like any other and leaves that member null.
        std::memcpy(reinterpret_cast<unsigned char*>(&f) + info.offset, &entry, sizeof entry);
    }
    return f;
}

// A match anywhere inside a line is enough, so tests can quote just the telling part of a problem.
// An empty list gives false.
bool contains(const std::vector<std::string>& lines, std::string_view text) {
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

// The library's side of a few built-ins, looked up as the library does.
struct Library {
    // The engine must outlive this object, which keeps only a reference to it. The built-ins are
    // looked up once, here; a test that removes one later has to look it up again to see the
    // change, since pointers held here stay as they are.
    explicit Library(Engine& engine) : engine(engine), f(look_up_all()) {
        // The number picks one of a type's constructors: for StringName, 2 is the one that takes a
        // String. For the array further down, 0 makes an empty one and 1 copies another.
        string_name_from_string = f.variant_get_ptr_constructor(GDEXTENSION_VARIANT_TYPE_STRING_NAME, 2);
        string_destroy = f.variant_get_ptr_destructor(GDEXTENSION_VARIANT_TYPE_STRING);
        string_name_destroy = f.variant_get_ptr_destructor(GDEXTENSION_VARIANT_TYPE_STRING_NAME);
        array_new = f.variant_get_ptr_constructor(GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY, 0);
        array_copy = f.variant_get_ptr_constructor(GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY, 1);
        array_destroy = f.variant_get_ptr_destructor(GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY);
        // Raw storage for one StringName, which is a single pointer wide and so fits in 8 bytes.
        // It holds nothing until make_name builds a value in it, and that value has to be
        // destroyed before the storage is used for the next name.
        std::uint64_t name[1];
        make_name(name, "resize");
        // A built-in method is found by its name and its hash together. The name matters only
        // during the lookup, so it is ended right after; the returned pointer does not depend on
        // it.
        resize = f.variant_get_ptr_builtin_method(GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY, name,
                                                  engine_numbers::packed_vector2_array_resize_hash);
        string_name_destroy(name);
        make_name(name, "size");
        size = f.variant_get_ptr_builtin_method(GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY, name,
                                                engine_numbers::packed_vector2_array_size_hash);
        string_name_destroy(name);
    }

    // Builds a StringName in the caller's storage by way of a temporary String, which is destroyed
    // before returning. The caller owns the result and ends it with string_name_destroy. The
    // storage must not hold a live value on entry, as it is overwritten without being destroyed.
    void make_name(void* at, const char* text) const {
        std::uint64_t string[1];
        f.string_new_with_utf8_chars(string, text);
        // Built-in constructors take an array of pointers to their arguments, even when there is
        // just one.
        const GDExtensionConstTypePtr arguments[] = {string};
        string_name_from_string(at, arguments);
        string_destroy(string);
    }
    // Returns the engine's error code, 0 for success. It starts at -1, so a call that never wrote
    // its result cannot be taken for a success. Success does not promise the full length: size_of
    // tells how many elements there really are.
    std::int64_t resize_to(PackedVector2Array& array, std::int64_t frames) const {
        const GDExtensionConstTypePtr arguments[] = {&frames};
        std::int64_t error = -1;
        resize(&array, arguments, &error, 1);
        return error;
    }
    std::int64_t size_of(PackedVector2Array& array) const {
        // Here too -1 is no possible answer, and shows a call that wrote nothing.
        std::int64_t n = -1;
        size(&array, nullptr, &n, 0);
        return n;
    }

    Engine& engine;
    // Declared before the pointers and filled in the initializer list, because the constructor's
    // body already calls through it.
    InterfaceFunctions f;
    GDExtensionPtrConstructor string_name_from_string;
    GDExtensionPtrDestructor string_destroy;
    GDExtensionPtrDestructor string_name_destroy;
    GDExtensionPtrConstructor array_new;
    GDExtensionPtrConstructor array_copy;
    GDExtensionPtrDestructor array_destroy;
    GDExtensionPtrBuiltInMethod resize;
    GDExtensionPtrBuiltInMethod size;
};

TEST(Standin4, ServesEveryInterfaceFunctionTheLibraryLooksUp) {
    Engine engine;
    for (const auto& info : interface_function_list) {
        EXPECT_NE(Engine::get_proc_address()(info.name), nullptr) << info.name;
    }
    EXPECT_EQ(Engine::get_proc_address()("mem_alloc"), nullptr);
    EXPECT_EQ(Engine::get_proc_address()("no_such_function"), nullptr);

    // Removal plays an engine that lacks one function. It takes effect on the next lookup and
    // leaves the other functions in place.
    engine.remove_function("object_destroy");
    EXPECT_EQ(Engine::get_proc_address()("object_destroy"), nullptr);
    EXPECT_NE(Engine::get_proc_address()("object_set_instance"), nullptr);
    // A mistyped scenario cannot pass.
    EXPECT_THROW(engine.remove_function("object_destory"), std::out_of_range);
    EXPECT_EQ(engine.problems(), std::vector<std::string>{});
}

TEST(Standin4, BuiltinLookupsTakeTheEnginesNumbers) {
    Engine engine;
    Library library(engine);
    const InterfaceFunctions& f = library.f;
    // The constructor of Library has already looked these up with the right hashes, so non-null
    // here is the good half of the check; the wrong hash below is the other.
    EXPECT_NE(library.resize, nullptr);
    EXPECT_NE(library.size, nullptr);

    std::uint64_t name[1];
    library.make_name(name, "resize");
    // The right name with a hash off by one finds nothing, so a wrong hash in the library would
    // show up as a failed lookup.
    EXPECT_EQ(f.variant_get_ptr_builtin_method(GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY, name,
                                               engine_numbers::packed_vector2_array_resize_hash + 1),
              nullptr);
    library.string_name_destroy(name);
    library.make_name(name, "print");
    EXPECT_NE(f.variant_get_ptr_utility_function(name, engine_numbers::print_hash), nullptr);
    EXPECT_EQ(f.variant_get_ptr_utility_function(name, 1), nullptr);
    // The name stays live across the removal, so the same name and hash are asked for before and
    // after, and only the removal can explain the different answer.
    engine.remove_builtin(Builtin::Print);
    EXPECT_EQ(f.variant_get_ptr_utility_function(name, engine_numbers::print_hash), nullptr);
    library.string_name_destroy(name);

    EXPECT_NE(f.get_variant_from_type_constructor(GDEXTENSION_VARIANT_TYPE_STRING), nullptr);
    engine.remove_builtin(Builtin::VariantFromString);
    EXPECT_EQ(f.get_variant_from_type_constructor(GDEXTENSION_VARIANT_TYPE_STRING), nullptr);
    // Types the engine ends without a destructor have none to look up.
    EXPECT_EQ(f.variant_get_ptr_destructor(GDEXTENSION_VARIANT_TYPE_FLOAT), nullptr);
    // Checked before the last lookup on purpose. A wrong hash, a removed built-in and a type
    // without a destructor are ordinary null answers, while the lookup below does add a problem.
    EXPECT_EQ(engine.problems(), std::vector<std::string>{});

    // A lookup the stand-in cannot serve says so instead of passing quietly.
    EXPECT_EQ(f.get_variant_to_type_constructor(GDEXTENSION_VARIANT_TYPE_VECTOR2), nullptr);
    EXPECT_TRUE(contains(engine.problems(), "does not model"));
}

// As 4.6.3 answers for its own methods: a bool parameter takes a bool, an
// int or a float, and refuses nil and a String.
TEST(Standin4, StrictConversionTakesOnlyNumbersToNumbersAndNamesToStrings) {
    Engine engine;
    const InterfaceFunctions f = look_up_all();
    // Goes through every type from nil, which is 0, up to but not including VARIANT_MAX, so types
    // that must be refused are covered as well as those that are taken.
    for (int from = 0; from < GDEXTENSION_VARIANT_TYPE_VARIANT_MAX; ++from) {
        // The expected answer depends on the source type alone. From an int, all three number
        // targets are allowed, the int itself included; from a String or nil, none of them is.
        const bool numeric = from == GDEXTENSION_VARIANT_TYPE_BOOL || from == GDEXTENSION_VARIANT_TYPE_INT ||
                             from == GDEXTENSION_VARIANT_TYPE_FLOAT;
        for (const GDExtensionVariantType to :
             {GDEXTENSION_VARIANT_TYPE_INT, GDEXTENSION_VARIANT_TYPE_FLOAT, GDEXTENSION_VARIANT_TYPE_BOOL}) {
            // The trace lasts until the end of this pass of the inner loop and names the failing
            // pair in the output.
            SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
            EXPECT_EQ(f.variant_can_convert_strict(static_cast<GDExtensionVariantType>(from), to) != 0, numeric);
        }
        const bool text = from == GDEXTENSION_VARIANT_TYPE_STRING || from == GDEXTENSION_VARIANT_TYPE_STRING_NAME ||
                          from == GDEXTENSION_VARIANT_TYPE_NODE_PATH;
        SCOPED_TRACE(std::to_string(from) + " to a String");
        EXPECT_EQ(f.variant_can_convert_strict(static_cast<GDExtensionVariantType>(from), GDEXTENSION_VARIANT_TYPE_STRING) != 0,
                  text);
    }
    EXPECT_EQ(engine.problems(), std::vector<std::string>{});
}

TEST(Standin4, NumberConversionsAreTheEnginesLooseOnes) {
    Engine engine;
    const InterfaceFunctions f = look_up_all();
    const auto to_int = f.get_variant_to_type_constructor(GDEXTENSION_VARIANT_TYPE_INT);
    const auto to_float = f.get_variant_to_type_constructor(GDEXTENSION_VARIANT_TYPE_FLOAT);
    const auto to_bool = f.get_variant_to_type_constructor(GDEXTENSION_VARIANT_TYPE_BOOL);
    struct Case {
        Variant value;
        std::int64_t i;
        double d;
        bool b;
    };
    const std::int64_t least = std::numeric_limits<std::int64_t>::min();
    // Each value is listed with what it must give as an int, a float and a bool. Casts to int cut
    // toward zero, so -2.75 becomes -2 and not -3, while the bool looks at the uncut value.
    std::vector<Case> cases = {
        {engine.boolean(true), 1, 1.0, true},
        {engine.boolean(false), 0, 0.0, false},
        {engine.integer(-5), -5, -5.0, true},
        {engine.integer(0), 0, 0.0, false},
        {engine.real(-2.75), -2, -2.75, true},
        // A float below 1 is cut to the int 0, but true.
        {engine.real(0.5), 0, 0.5, true},
        {engine.real(-0.0), 0, -0.0, false},
        // The engine's own cast, out of its range, as x86-64 gives it.
        {engine.real(1e300), least, 1e300, true},
        {engine.nil(), 0, 0.0, false},
    };
    for (Case& c : cases) {
        // 99 is expected by no case, so an output the conversion failed to write is caught instead
        // of passing by luck.
        std::int64_t i = 99;
        double d = 99.0;
        // A bool is one byte: the rest stays.
        std::uint8_t b[2] = {99, 99};
        to_int(&i, &c.value);
        to_float(&d, &c.value);
        to_bool(b, &c.value);
        EXPECT_EQ(i, c.i);
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(b[0], c.b ? 1 : 0);
        EXPECT_EQ(b[1], 99);
    }
    // NaN stands apart from the table because it equals nothing, itself included, so the float
    // comparison in the loop would fail for it. As an int it gives the same least value as 1e300.
    Variant nan = engine.real(std::nan(""));
    std::int64_t i = 0;
    to_int(&i, &nan);
    EXPECT_EQ(i, least);
    std::uint8_t b = 0;
    to_bool(&b, &nan);
    EXPECT_EQ(b, 1) << "NaN is no zero";
    EXPECT_EQ(engine.problems(), std::vector<std::string>{});
}

TEST(Standin4, ArraysGrowAsTheScenarioSaysAndShareUntilWritten) {
    struct Case {
        Engine::Resize resize;
        std::int64_t error;
        std::int64_t size;
    };
    // Asked for 10 elements, a Short engine reports success yet holds 5, so the error code alone
    // does not prove the size. Refused reports the error and leaves the array empty.
    const Case cases[] = {
        {Engine::Resize::Exact, 0, 10},
        {Engine::Resize::Short, 0, 5},
        {Engine::Resize::Refused, engine_numbers::error_out_of_memory, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.resize));
        Engine engine;
        Library library(engine);
        // Has to be set before the resize it is meant to govern; the lookups in Library are not
        // affected by it.
        engine.resize = c.resize;
        PackedVector2Array array;
        library.array_new(&array, nullptr);
        EXPECT_EQ(library.resize_to(array, 10), c.error);
        EXPECT_EQ(library.size_of(array), c.size);
        // Shrinking always works.
        EXPECT_EQ(library.resize_to(array, 0), 0);
        EXPECT_EQ(library.size_of(array), 0);
        // Ended before problems are read, because values the library still holds at that point are
        // reported as live.
        library.array_destroy(&array);
        EXPECT_EQ(engine.problems(), std::vector<std::string>{});
    }

    Engine engine;
    Library library(engine);
    PackedVector2Array array;
    PackedVector2Array copy;
    library.array_new(&array, nullptr);
    library.resize_to(array, 2);
    // Written before the copy is made, so both arrays start out with 1.0 in element 0.
    static_cast<Vector2*>(library.f.packed_vector2_array_operator_index(&array, 0))->x = 1.0f;
    const GDExtensionConstTypePtr arguments[] = {&array};
    library.array_copy(&copy, arguments);
    // Asking the copy for a writable element must give it storage of its own. If the two still
    // shared, this write would turn the original's 1.0 into 2.0 and the next check would fail.
    static_cast<Vector2*>(library.f.packed_vector2_array_operator_index(&copy, 0))->x = 2.0f;
    EXPECT_EQ(static_cast<Vector2*>(library.f.packed_vector2_array_operator_index(&array, 0))->x, 1.0f);
    // Past the end is no frame.
    EXPECT_EQ(library.f.packed_vector2_array_operator_index(&array, 2), nullptr);
    // Both arrays are ended first, so that the index past the end is the single problem left to
    // count.
    library.array_destroy(&copy);
    library.array_destroy(&array);
    ASSERT_EQ(engine.problems().size(), 1u);
    EXPECT_TRUE(contains(engine.problems(), "packed_vector2_array_operator_index 2 of an array of 2"));
}

TEST(Standin4, NoticesMisusedValues) {
    // Each case commits one misuse and names a part of the problem it must leave behind. The
    // lambdas capture nothing, which lets them be held as plain function pointers; all they need
    // comes in through the parameters.
    struct Case {
        const char* name;
        void (*misuse)(Engine&, const Library&);
        const char* noticed;
    };
    const Case cases[] = {
        {"a string never destroyed",
         [](Engine&, const Library& l) {
             std::uint64_t s[1];
             l.f.string_new_with_utf8_chars(s, "kept");
         },
         "library String still live: \"kept\""},
        {"a name destroyed twice",
         [](Engine&, const Library& l) {
             std::uint64_t n[1];
             l.make_name(n, "twice");
             l.string_name_destroy(n);
             // The storage is still there, but the value in it ended with the first call, so the
             // second finds nothing live.
             l.string_name_destroy(n);
         },
         "~StringName on a StringName that is not live"},
        {"a string destroyed as a name",
         [](Engine&, const Library& l) {
             std::uint64_t s[1];
             l.f.string_new_with_utf8_chars(s, "text");
             // The wrong destructor for what the storage holds: the engine must tell a String from
             // a StringName although both are one pointer wide.
             l.string_name_destroy(s);
             l.string_destroy(s);
         },
         "~StringName on a StringName that is a String"},
        {"an argument destroyed by the library",
         [](Engine& e, const Library& l) {
             Variant v = e.integer(3);
             // The Variant was made by the engine, as the arguments of a call are, and the library
             // may read such a value but not end it.
             l.f.variant_destroy(&v);
         },
         "variant_destroy of a Variant the engine owns"},
        {"a variant copied half-way",
         [](Engine& e, const Library& l) {
             Variant v = e.integer(3);
             Variant torn{};
             // Copies 8 bytes and leaves the rest zero from the initializer. A Variant is larger
             // than that, so the result is no value the engine made, and even asking for its type
             // has to be noticed.
             std::memcpy(torn.bytes, v.bytes, 8);
             l.f.variant_get_type(&torn);
         },
         "whose bytes the engine never wrote"},
        {"an array used after its end",
         [](Engine&, const Library& l) {
             PackedVector2Array a;
             l.array_new(&a, nullptr);
             l.array_destroy(&a);
             l.f.packed_vector2_array_operator_index(&a, 0);
         },
         "packed_vector2_array_operator_index on a PackedVector2Array that is not live"},
        {"an object constructed and dropped",
         [](Engine&, const Library& l) {
             std::uint64_t n[1];
             l.make_name(n, "Node");
             // The returned object is dropped on purpose. The name is still destroyed below, so
             // the object is what remains unaccounted for.
             l.f.classdb_construct_object(n);
             l.string_name_destroy(n);
         },
         "a Node the library constructed, neither destroyed nor handed over"},
        {"a property whose accessors are no methods",
         [](Engine& e, const Library& l) {
             std::uint64_t names[4][1];
             l.make_name(names[0], "Osc");
             l.make_name(names[1], "rate");
             l.make_name(names[2], "set_rate");
             l.make_name(names[3], "");
             std::uint64_t hint[1];
             l.f.string_new_with_utf8_chars(hint, "");
             // The info holds pointers to the names and the hint and not the values themselves, so
             // these are destroyed only after the registration has returned.
             const GDExtensionPropertyInfo info{GDEXTENSION_VARIANT_TYPE_FLOAT, names[1], names[3], 0, hint, 6};
             // The same name is passed as setter and as getter, and no method was registered under
             // it.
             l.f.classdb_register_extension_class_property(e.library_token(), names[0], &info, names[2], names[2]);
             l.string_destroy(hint);
             for (auto& name : names) l.string_name_destroy(name);
         },
         "classdb_register_extension_class_property names set_rate, no method of Osc"},
        {"a constant registered twice, on no class",
         [](Engine& e, const Library& l) {
             std::uint64_t names[3][1];
             l.make_name(names[0], "Osc");
             l.make_name(names[1], "Shape");
             l.make_name(names[2], "SHAPE_SINE");
             // Two rules are broken at once. Each pass names a class that was never registered,
             // and the second pass also repeats a constant, so repeats must be noticed even where
             // the class is unknown.
             for (int i = 0; i < 2; ++i) {
                 l.f.classdb_register_extension_class_integer_constant(e.library_token(), names[0], names[1],
                                                                       names[2], 0, 0);
             }
             for (auto& name : names) l.string_name_destroy(name);
             // A case has room for one expected problem, so the other of the two is checked here.
             if (!contains(e.problems(), "classdb_register_extension_class_integer_constant on a class never registered")) {
                 ADD_FAILURE() << "a constant on no class went unnoticed";
             }
         },
         "classdb_register_extension_class_integer_constant: SHAPE_SINE twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, so problems left by one misuse cannot satisfy the next.
        Engine engine;
        const Library library(engine);
        c.misuse(engine, library);
        // Read while the engine is alive, after the misuse has returned. On failure the full list
        // is printed, which shows what was noticed instead.
        EXPECT_TRUE(contains(engine.problems(), c.noticed)) << ::testing::PrintToString(engine.problems());
    }
}

TEST(Standin4, HooksRunInsideTheFakeAndMayThrow) {
    Engine engine;
    const Library library(engine);
    int runs = 0;
    // The hook is tied to the call by name and runs in addition to the call's own work: the error
    // is still recorded, as the checks below show.
    engine.on_call("print_error", [&] { ++runs; });
    library.f.print_error("a line", "function", "file", 7, 0);
    EXPECT_EQ(runs, 1);
    // Stops the test if the count is wrong, since the next lines index the first error.
    ASSERT_EQ(engine.errors().size(), 1u);
    EXPECT_EQ(engine.errors()[0].description, "a line");
    EXPECT_EQ(engine.errors()[0].line, 7);

    // This key stands for the array's empty constructor. The library looked up array_new before
    // the hook was set and still meets it, so hooks are consulted when a call is made and not when
    // it is looked up.
    engine.on_call("PackedVector2Array()", [] { throw std::runtime_error("the engine failed"); });
    PackedVector2Array array;
    EXPECT_THROW(library.array_new(&array, nullptr), std::runtime_error);
    // The work was done before the throw: the array is there to end.
    library.array_destroy(&array);
    // A throw from a hook is not itself a problem; an array left live after it would be.
    EXPECT_EQ(engine.problems(), std::vector<std::string>{});
}

}  // namespace
}  // namespace osc::standin4
