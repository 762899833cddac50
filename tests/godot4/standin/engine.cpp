// The stand-in's bookkeeping: values, objects, registrations, records, and
// the engine's side of a call.
//
// Every engine value carries an id that is never reused, in its first 8
// bytes: a String or StringName is just the id; a PackedVector2Array is
// {id, id ^ check}; a Variant is {id, type, id ^ check}. A value whose id is
// not live, or whose bytes are not as the stand-in wrote them, is reported
// when used, so a value used after its end, destroyed twice, or only half
// copied cannot go unnoticed.
#include <algorithm>
#include <atomic>
#include <bit>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "engine.h"

namespace osc::standin4 {
namespace {

// Set by the constructor, cleared by the destructor and read by Engine::active() without mutex_.
// It is atomic because several threads may be inside calls at once.
std::atomic<Engine*> active_engine{nullptr};

// Mixed into the second copy of the id that packed arrays and Variants carry. Zeroed memory
// therefore does not pass as a value: its id reads 0, and the word beside it would have to equal
// this constant, not 0.
constexpr std::uint64_t check = 0x5ca1ab1e0ddba115u;

// Goes through memcpy, so `at` needs no alignment and no object of type T has to live there. The
// caller guarantees that offset + sizeof(T) bytes are readable.
template <class T>
T read_at(const void* at, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(at) + offset, sizeof value);
    return value;
}

template <class T>
void write_at(void* at, std::size_t offset, T value) {
    std::memcpy(static_cast<unsigned char*>(at) + offset, &value, sizeof value);
}

// The pointers a typed call passes, one to each argument.
std::vector<GDExtensionConstTypePtr> pointers_to(const std::vector<PtrArgument>& arguments) {
    // The pointers lead into the elements of `arguments`, so that vector must outlive the call
    // they are passed to and must not grow meanwhile.
    std::vector<GDExtensionConstTypePtr> pointers;
    for (const PtrArgument& argument : arguments) {
        // Visiting yields the address of the value held inside the std::variant, which is what a
        // typed call expects, and not the address of the std::variant itself.
        pointers.push_back(std::visit([](const auto& value) -> const void* { return &value; }, argument));
    }
    return pointers;
}

// The frame the engine shows where the library wrote none.
const Vector2 marker_frame{-7.0f, -7.0f};

}  // namespace

// The names stand in the order of the Builtin enumerators, because the enumerator is the index. A
// new enumerator needs its name at the same place: too many names do not compile, but too few
// leave null pointers at the end. The index is not checked.
const char* builtin_name(Builtin builtin) {
    static const char* const names[builtin_count] = {
        "Variant(String)",
        "Variant(PackedVector2Array)",
        "Variant(int)",
        "Variant(float)",
        "Variant(Object)",
        "int(Variant)",
        "float(Variant)",
        "String(Variant)",
        "StringName(String)",
        "PackedVector2Array()",
        "PackedVector2Array(PackedVector2Array)",
        "~String",
        "~StringName",
        "~PackedVector2Array",
        "PackedVector2Array.resize",
        "PackedVector2Array.size",
        "print",
        "Variant(bool)",
        "bool(Variant)",
        "Variant(PackedStringArray)",
        "PackedStringArray(Variant)",
        "PackedStringArray()",
        "PackedStringArray(PackedStringArray)",
        "~PackedStringArray",
        "PackedStringArray.size",
        "PackedStringArray.push_back",
        "PackedByteArray()",
        "~PackedByteArray",
        "PackedByteArray.resize",
        "PackedByteArray.size",
        "PackedByteArray(Variant)",
    };
    return names[static_cast<std::size_t>(builtin)];
}

Engine::Engine() {
    Engine* expected = nullptr;
    // Claims the single place in one atomic step, so of two engines made at the same time just one
    // succeeds. The other throws from its constructor, so its destructor does not run and cannot
    // clear the winner's claim.
    if (!active_engine.compare_exchange_strong(expected, this)) {
        throw std::logic_error("only one stand-in engine may be active");
    }
    // Objects are identified by their address in objects_, and audio_server_ keeps one such
    // address. The container must therefore leave its elements where they are as it grows, and
    // destroyed objects are only marked.
    objects_.push_back(FakeObject{"AudioServer", nullptr, {}, false, true});
    audio_server_ = &objects_.back();
}

Engine::~Engine() { active_engine.store(nullptr); }

// There is no engine to return a reference to when none is active, so this prints the reason and
// aborts. The reference is not guarded: the engine has to outlive its use.
Engine& Engine::active() {
    Engine* engine = active_engine.load();
    if (engine == nullptr) {
        std::fputs("stand-in engine: the library called the engine while none was active\n", stderr);
        std::abort();
    }
    return *engine;
}

const char* Engine::kind_name(Kind kind) {
    switch (kind) {
    case Kind::String: return "String";
    case Kind::StringName: return "StringName";
    case Kind::Array: return "PackedVector2Array";
    case Kind::Variant: return "Variant";
    case Kind::Bytes: return "PackedByteArray";
    case Kind::Strings: return "PackedStringArray";
    }
    return "value";
}

// ------------------------------------------------------------------ values

std::uint64_t Engine::id_at(const void* at) { return read_at<std::uint64_t>(at, 0); }

// Writes a new value's bytes and files its record under the same id; the caller holds mutex_ and
// provides 8, 16 or 24 bytes depending on the kind. With id 5, a Variant of type 2 becomes {5, 2,
// 5 ^ check}. Whatever id `at` held before is neither read nor ended, so its record stays live.
std::uint64_t Engine::make_locked(void* at, Record record) {
    const std::uint64_t id = next_id_++;
    write_at(at, 0, id);
    if (record.kind == Kind::Array || record.kind == Kind::Bytes || record.kind == Kind::Strings) {
        write_at(at, 8, id ^ check);
    }
    if (record.kind == Kind::Variant) {
        write_at(at, 8, static_cast<std::uint64_t>(record.type));
        write_at(at, 16, id ^ check);
    }
    values_[id] = std::move(record);
    return id;
}

// Looks up the record behind a value, with mutex_ held. The tests run from null through bytes,
// liveness and kind to type, and the first that fails is recorded as a violation and gives null.
// The pointer returned is good only until the record is erased or the lock released.
Engine::Record* Engine::live_locked(const void* at, Kind kind, const char* function) {
    const std::string what = std::string(function) + " on a " + kind_name(kind);
    if (at == nullptr) {
        violation_locked(std::string(function) + " on a null " + kind_name(kind));
        return nullptr;
    }
    const std::uint64_t id = id_at(at);
    const bool packed = kind == Kind::Array || kind == Kind::Bytes || kind == Kind::Strings;
    // A String or StringName has no second word to compare, so it counts as intact here and
    // damaged bytes show up below as an id that is not live.
    const bool intact = packed ? read_at<std::uint64_t>(at, 8) == (id ^ check)
                        : kind == Kind::Variant ? read_at<std::uint64_t>(at, 16) == (id ^ check)
                                                : true;
    if (!intact) {
        violation_locked(what + " whose bytes the engine never wrote (id " + std::to_string(id) + ")");
        return nullptr;
    }
    // Since ids are not reused, a missing id means that the value has ended or was never made; it
    // cannot lead to a newer value by accident.
    const auto it = values_.find(id);
    if (it == values_.end()) {
        violation_locked(what + " that is not live (id " + std::to_string(id) + ")");
        return nullptr;
    }
    if (it->second.kind != kind) {
        violation_locked(what + " that is a " + kind_name(it->second.kind));
        return nullptr;
    }
    // The type stands both in the bytes and in the record, and the check word covers only the id,
    // so an overwritten type needs this comparison of its own.
    if (kind == Kind::Variant && read_at<std::uint64_t>(at, 8) != it->second.type) {
        violation_locked(what + " whose type was overwritten");
        return nullptr;
    }
    return &it->second;
}

// Ends a value on the library's behalf and tells whether it did. After a violation nothing is
// erased, so a value that was refused stays usable.
bool Engine::end_locked(const void* at, Kind kind, const char* function) {
    Record* record = live_locked(at, kind, function);
    if (record == nullptr) return false;
    // Values owned by Owner::Engine are refused. Owner::Slot values pass, because the library has
    // to destroy a result slot's first value before writing its own, and receive() checks that it
    // did.
    if (record->owner == Owner::Engine) {
        violation_locked(std::string(function) + " of a " + kind_name(kind) + " the engine owns");
        return false;
    }
    erase_locked(id_at(at));
    return true;
}

// Erases without any ownership test, and an unknown id is ignored. Complaints are the business of
// live_locked() and end_locked().
void Engine::erase_locked(std::uint64_t id) {
    const auto it = values_.find(id);
    if (it == values_.end()) return;
    // Moved out before the record goes, so that the count below sees only other holders. If a copy
    // still shares the list the count is 2 and the elements live on; with the last holder it is 1
    // and they end too.
    const std::shared_ptr<std::vector<String>> elements = std::move(it->second.strings);
    values_.erase(it);
    // `elements` is the last holder but this one.
    if (elements && elements.use_count() == 1) {
        // The elements belong to Owner::Engine, which end_locked() would refuse, so their records
        // are erased directly.
        for (const String& element : *elements) values_.erase(id_at(&element));
    }
}

// Makes one live String for each text. Being engine-owned, the elements cannot be ended singly by
// end_locked() and are not counted as library leaks; they end with the last array that shares the
// list, in erase_locked().
std::shared_ptr<std::vector<String>> Engine::elements_locked(const std::vector<std::string>& texts) {
    auto elements = std::make_shared<std::vector<String>>(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        make_locked(&(*elements)[i], {Kind::String, Owner::Engine, GDEXTENSION_VARIANT_TYPE_NIL, texts[i], {}, 0});
    }
    return elements;
}

// Copies the texts out while the lock is held. A null list gives no texts, and an element whose
// record has been erased reads as "(gone)" instead of failing.
std::vector<std::string> Engine::texts_locked(const std::shared_ptr<std::vector<String>>& elements) {
    std::vector<std::string> texts;
    if (!elements) return texts;
    for (const String& element : *elements) {
        const auto it = values_.find(id_at(&element));
        texts.push_back(it == values_.end() ? "(gone)" : it->second.text);
    }
    return texts;
}

// Copies of an array share one frame vector, so this must run before the frames are written. With
// two holders the record gets its own copy and the other keeps the old frames; with one holder, or
// no frames, nothing happens.
void Engine::own_frames(Record& record) {
    if (record.frames.use_count() > 1) {
        record.frames = std::make_shared<std::vector<Vector2>>(*record.frames);
    }
}

Variant Engine::nil() { return of_type(GDEXTENSION_VARIANT_TYPE_NIL); }

// Common path of the argument makers: lock, create the elements if texts are given, then write the
// bytes and the record. A null `texts` means that the value has no list. Returning by value is
// fine because a value is known by the id in its bytes, not by its address.
template <class Value>
Value Engine::engine_value(Record record, const std::vector<std::string>* texts) {
    Value v;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (texts != nullptr) record.strings = elements_locked(*texts);
    make_locked(&v, std::move(record));
    return v;
}

// The payload is 1 for true and 0 for false, and Owner::Engine makes end_locked() refuse to
// destroy the value.
Variant Engine::boolean(bool value) {
    return engine_value<Variant>({Kind::Variant, Owner::Engine, GDEXTENSION_VARIANT_TYPE_BOOL, {}, {}, value ? 1u : 0u});
}

// The payload keeps the bits of the number, so negative values survive: -1 is stored as 64 one
// bits.
Variant Engine::integer(std::int64_t value) {
    return engine_value<Variant>(
        {Kind::Variant, Owner::Engine, GDEXTENSION_VARIANT_TYPE_INT, {}, {}, std::bit_cast<std::uint64_t>(value)});
}

// Stores the bit pattern and does not convert, so 0.5 stays exact, and NaN and negative zero keep
// their bits.
Variant Engine::real(double value) {
    return engine_value<Variant>(
        {Kind::Variant, Owner::Engine, GDEXTENSION_VARIANT_TYPE_FLOAT, {}, {}, std::bit_cast<std::uint64_t>(value)});
}

Variant Engine::string(std::string_view text) {
    return engine_value<Variant>(
        {Kind::Variant, Owner::Engine, GDEXTENSION_VARIANT_TYPE_STRING, std::string(text), {}, 0});
}

Variant Engine::string_name(std::string_view text) {
    return engine_value<Variant>(
        {Kind::Variant, Owner::Engine, GDEXTENSION_VARIANT_TYPE_STRING_NAME, std::string(text), {}, 0});
}

// The texts travel as a pointer because the element Strings can be made only under the lock,
// inside engine_value().
Variant Engine::strings(const std::vector<std::string>& texts) {
    return engine_value<Variant>(
        {Kind::Variant, Owner::Engine, GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY, {}, {}, 0}, &texts);
}

Variant Engine::bytes(const std::vector<std::uint8_t>& data) {
    return engine_value<Variant>({Kind::Variant, Owner::Engine, GDEXTENSION_VARIANT_TYPE_PACKED_BYTE_ARRAY, {}, {}, 0,
                                  std::make_shared<std::vector<std::uint8_t>>(data)});
}

// Differs from strings() only in the type tag: the elements are stored the same way, but the
// library sees a generic Array and not a PackedStringArray.
Variant Engine::array(const std::vector<std::string>& texts) {
    return engine_value<Variant>({Kind::Variant, Owner::Engine, GDEXTENSION_VARIANT_TYPE_ARRAY, {}, {}, 0}, &texts);
}

// The bare packed array for a typed call, where strings() wraps the same texts in a Variant. The
// record's type can stay NIL because live_locked() compares it only for Variants.
PackedArray Engine::strings_argument(const std::vector<std::string>& texts) {
    return engine_value<PackedArray>({Kind::Strings, Owner::Engine, GDEXTENSION_VARIANT_TYPE_NIL, {}, {}, 0}, &texts);
}

PackedArray Engine::bytes_argument(const std::vector<std::uint8_t>& data) {
    return engine_value<PackedArray>({Kind::Bytes, Owner::Engine, GDEXTENSION_VARIANT_TYPE_NIL, {}, {}, 0,
                                      std::make_shared<std::vector<std::uint8_t>>(data)});
}

String Engine::string_argument(std::string_view text) {
    return engine_value<String>({Kind::String, Owner::Engine, GDEXTENSION_VARIANT_TYPE_NIL, std::string(text), {}, 0});
}

// Makes the default value of a variant type. Numbers come out as zero and texts as empty, while
// the two types handled below need something behind them.
Variant Engine::of_type(GDExtensionVariantType type) {
    // The upper bound is exclusive, since VARIANT_MAX counts the types and is not one of them.
    if (type < GDEXTENSION_VARIANT_TYPE_NIL || type >= GDEXTENSION_VARIANT_TYPE_VARIANT_MAX) {
        throw std::invalid_argument("no variant type " + std::to_string(type));
    }
    Variant v;
    const std::lock_guard<std::mutex> lock(mutex_);
    Record record{Kind::Variant, Owner::Engine, type, {}, {}, 0};
    if (type == GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY) {
        // An empty vector and not a null pointer, so that code reading the frames of such a
        // Variant has something to dereference.
        record.frames = std::make_shared<std::vector<Vector2>>();
    } else if (type == GDEXTENSION_VARIANT_TYPE_OBJECT) {
        // Each call adds a new object, and the payload holds its address, which
        // referenced_by_locked() and receive() turn back into an object pointer.
        objects_.push_back(FakeObject{"Object", nullptr, {}, false, true});
        record.payload = reinterpret_cast<std::uintptr_t>(&objects_.back());
    }
    make_locked(&v, std::move(record));
    return v;
}

// ----------------------------------------------------------------- objects

Engine::FakeObject* Engine::object_locked(const void* object, const char* function) {
    // The address is compared with the known objects before anything is read through it, as the
    // library may pass any pointer. Destroyed objects stay in the list, which lets a use after the
    // end be told from a pointer that was never an object.
    for (FakeObject& o : objects_) {
        if (&o != object) continue;
        if (o.destroyed) {
            violation_locked(std::string(function) + " on an object already destroyed");
            return nullptr;
        }
        return &o;
    }
    violation_locked(std::string(function) + " on something that is no engine object");
    return nullptr;
}

// The first call takes over the reference the object already has and leaves the count alone; later
// calls add one each. Three calls thus raise the count by two.
void Engine::init_ref_locked(FakeObject& object) {
    if (!object.refcounted) return;
    if (object.first_reference_taken) {
        ++object.references;
    } else {
        object.first_reference_taken = true;
    }
}

// Gives the object a Variant refers to if that object is counted, else null. The payload is
// matched against the known objects before the object is read, so a stale address gives null and
// no violation.
GDExtensionObjectPtr Engine::referenced_by_locked(const Record& record) {
    if (record.kind != Kind::Variant || record.type != GDEXTENSION_VARIANT_TYPE_OBJECT || record.payload == 0) {
        return nullptr;
    }
    auto* object = reinterpret_cast<FakeObject*>(static_cast<std::uintptr_t>(record.payload));
    for (const FakeObject& o : objects_) {
        if (&o == object) return o.refcounted ? object : nullptr;
    }
    return nullptr;
}

// Drops one reference and frees the object with the last. A count of 2 falls to 1 and the object
// stays; a count of 1 falls to 0 and control goes on to free().
void Engine::unreference(GDExtensionObjectPtr object) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        FakeObject* o = object_locked(object, "unreference");
        if (o == nullptr) return;
        if (!o->refcounted) {
            violation_locked("unreference of a " + o->class_name + ", which is no RefCounted");
            return;
        }
        if (--o->references > 0) return;
    }
    // Called after the block has released mutex_, because free() locks it again and a std::mutex
    // cannot be taken twice by one thread.
    free(object);
}

// Zero stands both for a destroyed object and for a pointer the engine does not know; freed()
// tells the two apart.
std::int64_t Engine::references(GDExtensionObjectPtr object) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const FakeObject& o : objects_) {
        if (&o == object) return o.destroyed ? 0 : o.references;
    }
    return 0;
}

// False also for an unknown pointer, so it does not by itself prove that the object is alive.
bool Engine::freed(GDExtensionObjectPtr object) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const FakeObject& o : objects_) {
        if (&o == object) return o.destroyed;
    }
    return false;
}

// Works after the object was freed too, since its entry remains in objects_. An unknown pointer
// gives an empty Wav.
Wav Engine::wav_of(GDExtensionObjectPtr object) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const FakeObject& o : objects_) {
        if (&o == object) return o.wav;
    }
    return {};
}

// Marks a method bind as not available. A misspelt name throws, as it would otherwise match no
// bind and the test would go on with everything still in place.
Engine& Engine::remove_method_bind(std::string_view name) {
    static const char* const served[] = {"AudioServer.get_mix_rate", "AudioStreamWAV.set_format",
                                         "AudioStreamWAV.set_stereo", "AudioStreamWAV.set_mix_rate",
                                         "AudioStreamWAV.set_data"};
    if (std::find(std::begin(served), std::end(served), name) == std::end(served)) {
        throw std::out_of_range("the stand-in serves no method bind " + std::string(name));
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    removed_binds_.emplace(name);
    return *this;
}

// Goes through the whole list without stopping, so the latest registration under a name wins. It
// returns a copy, which lets callers release the lock before they call the class's functions.
std::optional<ClassRegistration> Engine::class_named(std::string_view name) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::optional<ClassRegistration> found;
    for (const ClassRegistration& c : classes_) {
        if (c.name == name) found = c;
    }
    return found;
}

// Creates the class registered first. The name is copied out and the lock released, because the
// overload it calls takes the lock itself.
GDExtensionObjectPtr Engine::create() {
    std::string first;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (classes_.empty()) throw std::logic_error("no class registered");
        first = classes_.front().name;
    }
    return create(first);
}

GDExtensionObjectPtr Engine::create(std::string_view class_name) {
    const std::optional<ClassRegistration> registered = class_named(class_name);
    if (!registered) throw std::logic_error("no class registered as " + std::string(class_name));
    const ClassRegistration& c = *registered;
    if (c.info.create_instance_func == nullptr) throw std::logic_error("the class has no create_instance_func");
    // Called without the lock, since the library's function may call back into the engine, for
    // instance to construct the object it returns.
    GDExtensionObjectPtr object = c.info.create_instance_func(c.info.class_userdata);
    if (object != nullptr) {
        const std::lock_guard<std::mutex> lock(mutex_);
        // From here on the object is the caller's. Without the mark, problems() would list it as
        // constructed but neither destroyed nor handed over. A result that is not a live engine
        // object is recorded as a violation.
        if (FakeObject* o = object_locked(object, "create_instance_func's result")) o->handed_over = true;
    }
    return object;
}

GDExtensionClassInstancePtr Engine::instance_of(GDExtensionObjectPtr object) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const FakeObject& o : objects_) {
        if (&o == object) return o.instance;
    }
    return nullptr;
}

std::string Engine::instance_class_of(GDExtensionObjectPtr object) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const FakeObject& o : objects_) {
        if (&o == object) return o.instance_class;
    }
    return {};
}

std::string Engine::class_of(GDExtensionObjectPtr object) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const FakeObject& o : objects_) {
        if (&o == object) return o.class_name;
    }
    return {};
}

// Destroys an object whatever its reference count; unreference() is the way that respects the
// count. The instance and its class are read under the lock, and the library's function runs after
// it is released.
void Engine::free(GDExtensionObjectPtr object) {
    GDExtensionClassInstancePtr instance = nullptr;
    std::string instance_class;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        FakeObject* o = object_locked(object, "freeing");
        if (o == nullptr) return;
        instance = o->instance;
        instance_class = o->instance_class;
        // Marked before the library's function runs, so a second free from inside it or from
        // another thread is reported and does not free the instance twice.
        o->destroyed = true;
    }
    // An object with no library instance attached, such as a plain engine object, is finished
    // here.
    if (instance == nullptr) return;
    const std::optional<ClassRegistration> c = class_named(instance_class);
    if (!c || c->info.free_instance_func == nullptr) {
        const std::lock_guard<std::mutex> lock(mutex_);
        violation_locked("an instance of " + instance_class + ", which has no free_instance_func");
        return;
    }
    c->info.free_instance_func(c->info.class_userdata, instance);
}

// An unregistered class or a missing notification_func makes this do nothing, unlike free(), where
// the missing function is a violation.
void Engine::notify(GDExtensionObjectPtr object, std::int32_t what) {
    GDExtensionClassInstancePtr instance = nullptr;
    std::string instance_class;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        FakeObject* o = object_locked(object, "a notification");
        if (o == nullptr) return;
        instance = o->instance;
        instance_class = o->instance_class;
    }
    const std::optional<ClassRegistration> c = class_named(instance_class);
    if (c && c->info.notification_func != nullptr) c->info.notification_func(instance, what);
}

// ------------------------------------------------------------------- calls

MethodRegistration Engine::method(std::string_view name, GDExtensionClassInstancePtr instance) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The live object that holds the instance; else the freed one that
    // held it last, as a caller that read the object before its free sees
    // it.
    std::string owner, freed_owner;
    // With a null instance, or one that no object holds, the owner stays empty and the method is
    // found by name alone, in any class.
    if (instance != nullptr) {
        for (const FakeObject& o : objects_) {
            // An instance's address can be used again after it is freed, so several objects may
            // match. The scan runs to the end so that a live holder takes precedence over a freed
            // one.
            if (o.instance != instance) continue;
            if (!o.destroyed) owner = o.instance_class;
            else freed_owner = o.instance_class;
        }
    }
    if (owner.empty()) owner = freed_owner;
    // Searched from the newest registration back, so a class registered again gets its newer
    // method and not the stale one.
    for (auto it = methods_.rbegin(); it != methods_.rend(); ++it) {
        if (it->name == name && (owner.empty() || it->class_name == owner)) return *it;
    }
    throw std::out_of_range("no method registered as " + std::string(name));
}

// Calls through the Variant path and checks that the library left its arguments alone. The
// comparison covers the arguments' bytes, meaning ids, types and check words, and not the contents
// of their records.
CallOutcome Engine::call(std::string_view method, GDExtensionClassInstancePtr instance,
                         std::vector<Variant> arguments) {
    const std::vector<Variant> before = arguments;
    std::vector<GDExtensionConstVariantPtr> pointers;
    for (const Variant& argument : arguments) pointers.push_back(&argument);
    CallOutcome outcome = call_raw(method, instance, pointers.empty() ? nullptr : pointers.data(),
                                   static_cast<GDExtensionInt>(pointers.size()));
    // The empty case is tested first because an empty vector's data() may be null, which memcmp
    // does not accept even for zero bytes.
    if (!arguments.empty() &&
        std::memcmp(before.data(), arguments.data(), arguments.size() * sizeof(Variant)) != 0) {
        const std::lock_guard<std::mutex> lock(mutex_);
        violation_locked("the library changed an argument of " + std::string(method));
    }
    return outcome;
}

CallOutcome Engine::call_raw(std::string_view method, GDExtensionClassInstancePtr instance,
                             const GDExtensionConstVariantPtr* arguments, GDExtensionInt count) {
    const MethodRegistration m = this->method(method, instance);
    Variant result;
    std::uint64_t slot = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The result starts as a live nil Variant marked Owner::Slot. The library has to end it
        // before writing its own, and receive() uses the id kept in `slot` to see whether that
        // happened.
        slot = make_locked(&result, {Kind::Variant, Owner::Slot, GDEXTENSION_VARIANT_TYPE_NIL, {}, {}, 0});
    }
    CallOutcome outcome;
    // Preset to OK, so a library that reports nothing counts as having succeeded.
    outcome.error = GDExtensionCallError{GDEXTENSION_CALL_OK, 0, 0};
    m.call(m.userdata, instance, arguments, count, &result, &outcome.error);
    outcome.result = receive(&result, Kind::Variant, slot);
    return outcome;
}

Outcome Engine::ptrcall(std::string_view method, GDExtensionClassInstancePtr instance,
                        std::vector<PtrArgument> arguments) {
    const MethodRegistration m = this->method(method, instance);
    const std::vector<GDExtensionConstTypePtr> pointers = pointers_to(arguments);
    const GDExtensionConstTypePtr* p = pointers.empty() ? nullptr : pointers.data();
    // A method without a return value gets a null result pointer, and the outcome says untouched
    // because there was nothing to write.
    if (!m.has_return_value) {
        m.ptrcall(m.userdata, instance, p, nullptr);
        Outcome none;
        none.untouched = true;
        return none;
    }
    PackedVector2Array result;
    std::uint64_t slot = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The slot starts with one marker frame, so a library that writes nothing yields exactly
        // {-7, -7} and not an empty array that could pass for a real result.
        Record record{Kind::Array, Owner::Slot, GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY, {},
                      std::make_shared<std::vector<Vector2>>(1, marker_frame), 0};
        slot = make_locked(&result, std::move(record));
    }
    m.ptrcall(m.userdata, instance, p, &result);
    return receive(&result, Kind::Array, slot);
}

// Judges what the library did with the result slot by comparing its id with the one written before
// the call, then copies the contents out and ends the value. A result received this way no longer
// counts as a live library value.
Outcome Engine::receive(const void* slot, Kind kind, std::uint64_t slot_id) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Outcome outcome;
    // Everything is copied into the outcome before erase_locked() runs, because ending the value
    // may end its element Strings too, and their texts would then read "(gone)".
    const auto take = [&](Record& record) {
        outcome.type = kind == Kind::Variant   ? record.type
                       : kind == Kind::String  ? GDEXTENSION_VARIANT_TYPE_STRING
                       : kind == Kind::Strings ? GDEXTENSION_VARIANT_TYPE_PACKED_STRING_ARRAY
                                               : GDEXTENSION_VARIANT_TYPE_PACKED_VECTOR2_ARRAY;
        if (record.frames) outcome.frames = *record.frames;
        outcome.payload = record.payload;
        outcome.text = record.text;
        outcome.strings = texts_locked(record.strings);
        if (kind == Kind::Variant && record.type == GDEXTENSION_VARIANT_TYPE_OBJECT) {
            outcome.object = reinterpret_cast<GDExtensionObjectPtr>(static_cast<std::uintptr_t>(record.payload));
        }
    };
    // The same id means that no new value was written. If its record is gone as well, the library
    // destroyed the value and left the dead bytes behind.
    if (id_at(slot) == slot_id) {
        outcome.untouched = true;
        const auto it = values_.find(slot_id);
        if (it == values_.end()) {
            violation_locked("the library destroyed the engine's result and wrote none");
            return outcome;
        }
        take(it->second);
        erase_locked(slot_id);
        return outcome;
    }
    // A new id while the old record still lives means that the old value was overwritten without
    // being ended. The old record is erased here, and the new value is still read below.
    if (values_.contains(slot_id)) {
        erase_locked(slot_id);
        violation_locked("the library wrote a result over the engine's value without destroying it");
    }
    Record* record = live_locked(slot, kind, "the engine reading the result");
    if (record == nullptr) return outcome;
    // A value from elsewhere, such as the bytes of an argument copied into the result, is
    // reported, but its contents are still returned so that the test can look at them.
    if (record->owner != Owner::Library) violation_locked("the result holds a value that was not the library's");
    take(*record);
    erase_locked(id_at(slot));
    return outcome;
}

// ---------------------------------------------------------------- virtuals

std::uint64_t Engine::interned_locked(std::string_view text, bool& made) {
    // Any live StringName with the same text is reused, whoever owns it, so equal names share one
    // id and the library can match a name by its bytes. `made` tells the caller whether it has to
    // end the name afterwards.
    for (const auto& [id, r] : values_) {
        if (r.kind == Kind::StringName && r.text == text) {
            made = false;
            return id;
        }
    }
    made = true;
    // A StringName is just its 8-byte id, so this integer can hold one, and its value after the
    // call is the id.
    std::uint64_t bytes = 0;
    return make_locked(&bytes, {Kind::StringName, Owner::Engine, GDEXTENSION_VARIANT_TYPE_NIL, std::string(text), {}, 0});
}

// An unknown class throws, while a class without get_virtual_func gives null, the same answer as
// for a virtual the library does not provide.
GDExtensionClassCallVirtual Engine::virtual_of(std::string_view class_name, std::string_view name) {
    const std::optional<ClassRegistration> c = class_named(class_name);
    if (!c) throw std::logic_error("no class registered as " + std::string(class_name));
    if (c->info.get_virtual_func == nullptr) return nullptr;
    bool made = false;
    std::uint64_t bytes = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        bytes = interned_locked(name, made);
    }
    // The address of the id passes as the StringName, and the lock is released because the library
    // may call the engine to compare names.
    GDExtensionClassCallVirtual found = c->info.get_virtual_func(c->info.class_userdata, &bytes);
    // Only a name made for this lookup is erased. One that was found already belongs to somebody
    // else, and erasing it would leave that holder with a dead value.
    if (made) {
        const std::lock_guard<std::mutex> lock(mutex_);
        values_.erase(bytes);
    }
    return found;
}

// The result's storage is the caller's and goes through unchecked; it must fit what the virtual
// writes. A virtual that is not provided throws before anything is called.
void Engine::call_virtual(std::string_view class_name, std::string_view name, GDExtensionClassInstancePtr instance,
                          std::vector<const void*> arguments, void* result) {
    GDExtensionClassCallVirtual f = virtual_of(class_name, name);
    if (f == nullptr) throw std::logic_error(std::string(class_name) + " has no virtual " + std::string(name));
    f(instance, arguments.empty() ? nullptr : arguments.data(), result);
}

GDExtensionObjectPtr Engine::instantiate_playback(std::string_view class_name, GDExtensionClassInstancePtr stream) {
    // The engine's Ref<AudioStreamPlayback>: one pointer, null at first.
    void* ref = nullptr;
    call_virtual(class_name, "_instantiate_playback", stream, {}, &ref);
    return ref;
}

// For typed calls that return a number in plain memory, with no id to check. The slot starts with
// marker bytes, which shows for a bool how much was written.
PtrArgument Engine::ptrcall_number(std::string_view method, GDExtensionClassInstancePtr instance,
                                   std::vector<PtrArgument> arguments, GDExtensionVariantType type) {
    const MethodRegistration m = this->method(method, instance);
    const std::vector<GDExtensionConstTypePtr> pointers = pointers_to(arguments);
    // A marker the library must overwrite.
    std::uint64_t slot = 0x5151515151515151u;
    m.ptrcall(m.userdata, instance, pointers.empty() ? nullptr : pointers.data(), &slot);
    if (type == GDEXTENSION_VARIANT_TYPE_BOOL) {
        // A bool may fill only the slot's first byte, the low one on a little-endian machine.
        // Writing true leaves 0x5151515151515101, which passes; writing a 64-bit 1 clears the
        // upper seven bytes and is reported.
        if ((slot & ~std::uint64_t{0xff}) != (0x5151515151515151u & ~std::uint64_t{0xff})) {
            const std::lock_guard<std::mutex> lock(mutex_);
            violation_locked(std::string(method) + " wrote more than a bool's byte");
        }
        const auto byte = static_cast<std::uint8_t>(slot & 0xff);
        // The marker's own byte is 0x51, or 81, so a bool that was never written is caught here
        // too.
        if (byte > 1) {
            const std::lock_guard<std::mutex> lock(mutex_);
            violation_locked(std::string(method) + " wrote a bool that is neither 0 nor 1");
        }
        return byte != 0;
    }
    // For an integer, as for the double below, the slot's bits are returned as they are; a slot
    // left unwritten comes back as the marker's bits.
    if (type == GDEXTENSION_VARIANT_TYPE_INT) {
        std::int64_t i;
        std::memcpy(&i, &slot, sizeof i);
        return i;
    }
    // Any type other than BOOL and INT is read as a double.
    double d;
    std::memcpy(&d, &slot, sizeof d);
    return d;
}

// The typed call for results of kind String or PackedStringArray, with the same slot protocol as
// ptrcall(). The buffer has the size of the larger, and make_locked() fills only as much as the
// kind has.
Outcome Engine::ptrcall_slot(std::string_view method, GDExtensionClassInstancePtr instance,
                             std::vector<PtrArgument> arguments, Kind kind) {
    const MethodRegistration m = this->method(method, instance);
    const std::vector<GDExtensionConstTypePtr> pointers = pointers_to(arguments);
    // Room for either: a String's 8 bytes, a PackedStringArray's 16.
    PackedArray result;
    std::uint64_t slot = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        Record record{kind, Owner::Slot, GDEXTENSION_VARIANT_TYPE_NIL, {}, {}, 0};
        // An empty array has a list without elements, not a null one.
        if (kind == Kind::Strings) record.strings = std::make_shared<std::vector<String>>();
        slot = make_locked(&result, std::move(record));
    }
    m.ptrcall(m.userdata, instance, pointers.empty() ? nullptr : pointers.data(), &result);
    return receive(&result, kind, slot);
}

Outcome Engine::ptrcall_text(std::string_view method, GDExtensionClassInstancePtr instance,
                             std::vector<PtrArgument> arguments) {
    return ptrcall_slot(method, instance, std::move(arguments), Kind::String);
}

Outcome Engine::ptrcall_strings(std::string_view method, GDExtensionClassInstancePtr instance,
                                std::vector<PtrArgument> arguments) {
    return ptrcall_slot(method, instance, std::move(arguments), Kind::Strings);
}

// Returns the pointer the library wrote, or null if it wrote none. No reference count is changed
// here.
GDExtensionObjectPtr Engine::ptrcall_object(std::string_view method, GDExtensionClassInstancePtr instance,
                                            std::vector<PtrArgument> arguments) {
    const MethodRegistration m = this->method(method, instance);
    const std::vector<GDExtensionConstTypePtr> pointers = pointers_to(arguments);
    // The engine's Ref: one pointer, null at first.
    void* ref = nullptr;
    m.ptrcall(m.userdata, instance, pointers.empty() ? nullptr : pointers.data(), &ref);
    return ref;
}

// ----------------------------------------------------------------- records

std::vector<ClassRegistration> Engine::classes() const {
    // Like the accessors that follow, this copies under the lock, so a caller can go through the
    // result while other threads keep calling the engine.
    const std::lock_guard<std::mutex> lock(mutex_);
    return classes_;
}

std::vector<MethodRegistration> Engine::methods() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return methods_;
}

std::vector<Unregistration> Engine::unregistrations() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return unregistrations_;
}

std::vector<PropertyRegistration> Engine::properties() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return properties_;
}

std::vector<ConstantRegistration> Engine::constants() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return constants_;
}

std::vector<std::string> Engine::class_references() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return class_references_;
}

std::vector<ErrorLine> Engine::errors() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
}

std::vector<std::string> Engine::prints() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return prints_;
}

std::vector<Call> Engine::calls() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<std::string> Engine::call_names() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> names;
    for (const Call& c : calls_) names.push_back(c.function);
    return names;
}

std::size_t Engine::count(std::string_view function) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    // The comparison gives 0 or 1, so the sum is the number of logged calls with exactly this
    // name, including those that were made to fail.
    for (const Call& c : calls_) n += c.function == function;
    return n;
}

// Clears only what calls have logged. Violations, registrations, live values, hooks and failures
// stay, so a problem from before the clearing still shows up in problems().
void Engine::clear_log() {
    const std::lock_guard<std::mutex> lock(mutex_);
    errors_.clear();
    prints_.clear();
    calls_.clear();
}

std::vector<std::string> Engine::violations() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return violations_;
}

std::size_t Engine::live_library_values() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (const auto& [id, r] : values_) n += r.owner == Owner::Library;
    return n;
}

// Lists everything that is wrong at this moment: the recorded violations, then library values
// still live, then objects left over. Ask only once the library should have let go of everything,
// as a value still in rightful use is listed too.
std::vector<std::string> Engine::problems() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> found = violations_;
    for (const auto& [id, r] : values_) {
        if (r.owner != Owner::Library) continue;
        std::string what = std::string("library ") + kind_name(r.kind) + " still live";
        if (r.kind == Kind::String || r.kind == Kind::StringName) what += ": \"" + r.text + "\"";
        if (r.kind == Kind::Variant) what += " (type " + std::to_string(r.type) + ")";
        // The frames, bytes and strings are dereferenced without a test, so a library-owned record
        // of these kinds must have its storage from the moment it is made, even when empty.
        if (r.kind == Kind::Array) what += " (" + std::to_string(r.frames->size()) + " frames)";
        if (r.kind == Kind::Bytes) what += " (" + std::to_string(r.bytes->size()) + " bytes)";
        if (r.kind == Kind::Strings) what += " (" + std::to_string(r.strings->size()) + " strings)";
        found.push_back(what);
    }
    for (const FakeObject& o : objects_) {
        // An object is listed at most once: first as one that never reached a caller, else, if it
        // is counted and has an instance or is an AudioStreamWAV, as one whose references were
        // never all dropped.
        if (!o.destroyed && !o.handed_over) {
            found.push_back("a " + o.class_name + " the library constructed, neither destroyed nor handed over");
        } else if (!o.destroyed && o.refcounted && (o.instance != nullptr || o.class_name == "AudioStreamWAV")) {
            found.push_back("a " + o.class_name + " (" + o.instance_class + ") never freed, counting " +
                            std::to_string(o.references) + " reference(s)");
        }
    }
    return found;
}

// One action for each function: a second call replaces the first. The action must be callable,
// since run_hooks() invokes it without a test.
void Engine::on_call(std::string_view function, std::function<void()> action) {
    const std::lock_guard<std::mutex> lock(mutex_);
    hooks_[std::string(function)] = std::move(action);
}

// The failure lasts for every later call of the function until clear_hooks(). Returning the engine
// lets several be chained.
Engine& Engine::fail(std::string_view function) {
    const std::lock_guard<std::mutex> lock(mutex_);
    failing_.emplace(function);
    return *this;
}

void Engine::clear_hooks() {
    const std::lock_guard<std::mutex> lock(mutex_);
    hooks_.clear();
    failing_.clear();
}

// Every fake notes its call before its work, so this is where one fails
// (the lock is let go as the exception leaves).
void Engine::note_locked(std::string function, std::int64_t value, std::string text) {
    // Looked up before `function` is moved into the log, where the name would be lost. The call is
    // logged even when it fails, so count() includes it.
    const bool failing = failing_.contains(function);
    calls_.push_back({std::move(function), value, std::move(text)});
    if (failing) throw std::runtime_error("the engine failed");
}

void Engine::violation_locked(std::string text) { violations_.push_back(std::move(text)); }

// Copies the action and releases the lock before running it, so a hook may use the engine, even to
// replace itself through on_call(). The caller must not hold mutex_.
void Engine::run_hooks(std::string_view function) {
    std::function<void()> action;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = hooks_.find(function);
        if (it == hooks_.end()) return;
        action = it->second;
    }
    action();
}

bool Engine::builtin_removed_locked(Builtin builtin) const { return removed_builtins_.contains(builtin); }

// Marks the builtin as missing for builtin_removed_locked(). There is no way back in this engine:
// clear_hooks() does not restore it.
Engine& Engine::remove_builtin(Builtin builtin) {
    const std::lock_guard<std::mutex> lock(mutex_);
    removed_builtins_.insert(builtin);
    return *this;
}

}  // namespace osc::standin4
