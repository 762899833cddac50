// The class references (src/godot4/binding/doc_classes/CLASS.xml) against
// what the library registers: the editor's help receives each file as it is,
// and for each class, every method, property, constant and enum it registers
// is documented, with the signature, accessors, type and default it has,
// and nothing documented or linked to ([method ...], [member ...], ...) is
// missing from the registration.
//
// As the engine's doc tool does, a property's setter and getter are
// documented by its <member> and need no <method> of their own (one may
// have one, as Osc.set_sample_rate does); the engine's virtuals a class
// implements (_mix, _instantiate_playback, ...) are no registered methods,
// and are documented by the engine's class that declares them, never here.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "class_reference_xml.h"
#include "files.h"
#include "scenario.h"

namespace osc::godot4_test {
namespace {

using standin4::ClassRegistration;
using standin4::ConstantRegistration;
using standin4::MethodRegistration;
using standin4::Property;
using standin4::PropertyRegistration;

// The path leads into the source tree, so the first test reads the XML from disk and can compare
// it with the text the library hands to the help.
const std::string doc_classes_dir = std::string(OSC_SOURCE_DIR) + "/src/godot4/binding/doc_classes";

// One class as the engine learnt it.
struct Registered {
    // Filled by registered_classes; the base kept here is what Checker::check holds against the
    // reference's inherits attribute.
    ClassRegistration registration;
    std::vector<MethodRegistration> methods;
    std::vector<PropertyRegistration> properties;
    std::vector<ConstantRegistration> constants;

    // The pointer leads into the methods vector, so it holds only while that vector is unchanged;
    // null means the class registers no such method, which callers report or skip.
    const MethodRegistration* method(std::string_view name) const {
        for (const MethodRegistration& m : methods) {
            if (m.name == name) return &m;
        }
        return nullptr;
    }
    // The name compared is the one in the property's info; the pointer is valid on the same terms
    // as that of method().
    const PropertyRegistration* property(std::string_view name) const {
        for (const PropertyRegistration& p : properties) {
            if (p.info.name == name) return &p;
        }
        return nullptr;
    }
    // The enum is ignored here, so an enum's value such as SHAPE_SINE is found just as a constant
    // outside any enum would be.
    bool has_constant(std::string_view name) const {
        for (const ConstantRegistration& c : constants) {
            if (c.name == name) return true;
        }
        return false;
    }
    // An enum is known only through the constants registered under it. The test for an empty name
    // keeps constants outside any enum from answering for an enum called "".
    bool has_enum(std::string_view name) const {
        for (const ConstantRegistration& c : constants) {
            if (!c.enum_name.empty() && c.enum_name == name) return true;
        }
        return false;
    }
};

// Groups the engine's four flat lists by class. The classes have to go in first: the later loops
// use at(), which throws std::out_of_range for a method, property or constant whose class is not
// in the list, instead of quietly making an entry without a base.
std::map<std::string, Registered> registered_classes(const Engine& engine) {
    std::map<std::string, Registered> classes;
    for (const ClassRegistration& c : engine.classes()) classes[c.name].registration = c;
    for (const MethodRegistration& m : engine.methods()) classes.at(m.class_name).methods.push_back(m);
    for (const PropertyRegistration& p : engine.properties()) classes.at(p.class_name).properties.push_back(p);
    for (const ConstantRegistration& c : engine.constants()) classes.at(c.class_name).constants.push_back(c);
    return classes;
}

// The engine's name of a variant type, as its class references write it.
std::string type_name(GDExtensionVariantType type) {
    // Indexed by the enum's value, so the order of the names is the order of
    // GDExtensionVariantType and a name moved here would mislabel two types.
    static const char* const names[] = {
        "Variant",  // Nil: an argument or result of any type
        "bool", "int", "float", "String", "Vector2", "Vector2i", "Rect2", "Rect2i", "Vector3", "Vector3i",
        "Transform2D", "Vector4", "Vector4i", "Plane", "Quaternion", "AABB", "Basis", "Transform3D",
        "Projection", "Color", "StringName", "NodePath", "RID", "Object", "Callable", "Signal", "Dictionary",
        "Array", "PackedByteArray", "PackedInt32Array", "PackedInt64Array", "PackedFloat32Array",
        "PackedFloat64Array", "PackedStringArray", "PackedVector2Array", "PackedVector3Array",
        "PackedColorArray", "PackedVector4Array",
    };
    // The build stops when the enum and the table differ in length. It compares the count alone,
    // so the order has to be kept by hand.
    static_assert(std::size(names) == GDEXTENSION_VARIANT_TYPE_VARIANT_MAX);
    // A value past the table is written out as its number, such as "type 99", so it still shows up
    // in a message and the array is never read beyond its end.
    return type < GDEXTENSION_VARIANT_TYPE_VARIANT_MAX ? names[type] : "type " + std::to_string(type);
}

// A value as a reference types it: "int", "int (enum Osc.Shape)", "Node".
std::string typed(const Property& p) {
    // An object with a class is written as that class alone. One without a class falls through to
    // the table's "Object".
    if (p.type == GDEXTENSION_VARIANT_TYPE_OBJECT && !p.class_name.empty()) return p.class_name;
    std::string out = type_name(p.type);
    // For an enum the property's class_name carries the enum's full name: an int with "Osc.Shape"
    // there becomes "int (enum Osc.Shape)", which is what the overload for elements builds from
    // the attributes type and enum.
    if ((p.usage & usage_class_is_enum) != 0) out += " (enum " + p.class_name + ")";
    return out;
}
// Writes an element in the same form as a registered value, so that the two can be compared as
// plain strings. A missing type becomes "(no type)", which no registered type is written as, so it
// ends as a reported difference and not as an exception.
std::string typed(const Element& e) {
    std::string out = e.attributes.contains("type") ? e.attributes.at("type") : "(no type)";
    if (e.attributes.contains("enum")) out += " (enum " + e.attributes.at("enum") + ")";
    return out;
}
// An absent attribute and an empty one read the same. The checks lean on this: a method without
// flags has the qualifiers "", which matches an element that has no qualifiers attribute.
std::string attribute(const Element& e, const std::string& name) {
    const auto it = e.attributes.find(name);
    return it == e.attributes.end() ? std::string() : it->second;
}

// The qualifiers the engine writes for a method's flags.
std::string qualifiers(std::uint32_t flags) {
    std::string out;
    // The order of this table is the order of the words in the result, and the result is compared
    // with the attribute as a whole string. A const and static method gives "const static"; a
    // reference that says "static const" would be reported.
    const std::pair<std::uint32_t, const char*> words[] = {
        {GDEXTENSION_METHOD_FLAG_VIRTUAL, "virtual"}, {GDEXTENSION_METHOD_FLAG_CONST, "const"},
        {GDEXTENSION_METHOD_FLAG_VARARG, "vararg"},   {GDEXTENSION_METHOD_FLAG_STATIC, "static"}};
    for (const auto& [flag, word] : words) {
        if ((flags & flag) == 0) continue;
        // The space goes in only ahead of a second or later word, so a single flag gives a bare
        // word.
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

// A signature as "(frequency: float, duration: int = default)".
std::string signature(const MethodRegistration& m) {
    std::string out = "(";
    for (std::size_t i = 0; i < m.arguments.size(); ++i) {
        if (i > 0) out += ", ";
        out += m.arguments[i].name + ": " + typed(m.arguments[i]);
        // Defaults belong to the last arguments. With three arguments and one default, i + 1 >= 3
        // holds only for i = 2; with no defaults the condition is never met.
        if (i + m.default_argument_count >= m.arguments.size()) out += " = default";
    }
    return out + ")";
}
// The counterpart for documented parameters. It has to write exactly the format of the overload
// above, since check_methods compares the two results as strings and so covers names, types, order
// and number of parameters at once.
std::string signature(const std::vector<const Element*>& params) {
    std::string out = "(";
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i > 0) out += ", ";
        const std::string index = attribute(*params[i], "index");
        // An index that does not match its position is written into the text, which makes the
        // signatures differ. If the parameter 1 of three is removed, the next one stands at
        // position 1 with the index 2 and reads "[index 2] bend_factor: float".
        if (index != std::to_string(i)) out += "[index " + index + "] ";
        out += attribute(*params[i], "name") + ": " + typed(*params[i]);
        // Only the presence of a default is compared. The registered side writes the same fixed
        // words, so the documented value itself plays no part.
        if (params[i]->attributes.contains("default")) out += " = default";
    }
    return out + ")";
}
// A result without a description is written "Variant", the same word type_name gives for Nil; a
// method without a result is "void", which its reference has to spell out as the return type.
std::string returned(const MethodRegistration& m) {
    if (!m.has_return_value) return "void";
    return m.return_value ? typed(*m.return_value) : "Variant";
}

// Takes the first section of that name; further ones are not looked at. The pointer leads into the
// tree of root and is good only as long as that tree is.
const Element* section(const Element& root, std::string_view name) {
    const std::vector<const Element*> found = root.all(name);
    return found.empty() ? nullptr : found[0];
}
// A missing section counts as an empty list. A class with nothing to list may therefore leave the
// section out, while one that registers something gets a line for each entry it lacks.
std::vector<const Element*> entries(const Element& root, std::string_view list, std::string_view entry) {
    const Element* s = section(root, list);
    return s == nullptr ? std::vector<const Element*>{} : s->all(entry);
}

// The links of a text, [KIND TARGET] for the kinds that name a method,
// member, constant, enum or parameter; TARGET holds no space.
struct Link {
    std::string kind;
    std::string target;
};
std::vector<Link> links(std::string_view text) {
    std::vector<Link> found;
    // The search resumes one character after each opening bracket, not after the closing one, so a
    // bracket inside another is looked at as well. In "[method sine]" the space is at 7 and the
    // end at 12, which gives the kind "method" and the target "sine".
    for (std::size_t at = text.find('['); at != std::string_view::npos; at = text.find('[', at + 1)) {
        const std::size_t space = text.find(' ', at);
        const std::size_t end = text.find(']', at);
        // Passes over tags without an argument. In "[b]loud tone[/b]" the first space after the
        // bracket lies beyond its closing bracket, so "[b]" is no link.
        if (space == std::string_view::npos || end == std::string_view::npos || space > end) continue;
        const std::string_view kind = text.substr(at + 1, space - at - 1);
        const std::string_view target = text.substr(space + 1, end - space - 1);
        // A target with white space or another bracket in it is ordinary text in brackets, or a
        // tag of another form, and is left alone.
        if (target.empty() || target.find_first_of(" \t\n[") != std::string_view::npos) continue;
        // The kinds are distinct, so a link is added at most once; any other kind, such as a link
        // to a class, is dropped here and never reaches check_links.
        for (const char* k : {"method", "member", "constant", "enum", "param"}) {
            if (kind == k) found.push_back({std::string(kind), std::string(target)});
        }
    }
    return found;
}

// Seventeen significant digits are enough to tell any two doubles apart, so a message never shows
// equal numbers for different values. Trailing zeros are dropped: 48000.0 is written "48000", the
// form the expected lines in the tests use.
std::string number_text(double value) {
    std::ostringstream out;
    out.precision(17);
    out << value;
    return out.str();
}

// What is wrong with one class's reference, a line each; empty when it
// documents exactly what the class registers. `engine` makes an instance of
// the class to read the defaults from.
class Checker {
public:
    // The engine and the map are kept by reference and must outlive the checker. at() throws for a
    // class that is not registered, so the name has to come from the map. A checker is meant for
    // one check: the problems add up, and instance_ is not reset once it is freed.
    Checker(Engine& engine, const std::map<std::string, Registered>& classes, const std::string& name)
        : engine_(engine), classes_(classes), c_(classes.at(name)), name_(name), file_(name + ".xml") {}

    // The order of the calls is the order of the lines returned: class, methods, members,
    // constants, links. The last test compares whole lists, so moving a step here changes what its
    // cases must expect. A wrong class name or base is noted and the rest is still checked.
    std::vector<std::string> check(const Element& root) {
        if (root.name != "class" || attribute(root, "name") != name_) {
            problem(file_ + " documents <" + root.name + " name=\"" + attribute(root, "name") + "\">, not the class " +
                    name_);
        }
        if (attribute(root, "inherits") != c_.registration.base) {
            problem(file_ + " says " + name_ + " inherits " + attribute(root, "inherits") + "; it is registered on " +
                    c_.registration.base);
        }
        check_methods(root);
        check_members(root);
        check_constants(root);
        // No method surrounds the root, hence the null; check_links sets it on its way down.
        check_links(root, nullptr);
        // The instance exists only if check_default had to read a value, so a class without such
        // properties never makes one. It is freed after the last step that could need it.
        if (instance_ != nullptr) engine_.free(instance_);
        return problems_;
    }

private:
    // Each line begins with the class, so the messages stay clear when several classes fail in one
    // run.
    void problem(std::string line) { problems_.push_back(name_ + ": " + std::move(line)); }

    // Goes through the documented methods first, comparing each with its registration, then
    // through the registered ones to find those the reference leaves out.
    void check_methods(const Element& root) {
        std::set<std::string> documented;
        for (const Element* e : entries(root, "methods", "method")) {
            const std::string method = attribute(*e, "name");
            // A repeated entry is reported and then compared like the first, so a fault in the
            // second copy shows as well.
            if (!documented.insert(method).second) problem(file_ + " documents the method " + method + " twice");
            const MethodRegistration* m = c_.method(method);
            if (m == nullptr) {
                problem(file_ + " documents the method " + method + ", which " + name_ + " does not register" +
                        (method.starts_with("_") ? " (the engine's virtuals are documented by the class that "
                                                   "declares them)"
                                                 : ""));
                // Without a registration there is nothing to compare the entry with, and m must
                // not be dereferenced below.
                continue;
            }
            const std::vector<const Element*> returns = e->all("return");
            // With no return element, or more than one, the placeholder equals no registered
            // result, so the comparison below reports it.
            const std::string doc_return = returns.size() == 1 ? typed(*returns[0]) : "(no single <return>)";
            if (doc_return != returned(*m)) {
                problem("the method " + method + " returns " + returned(*m) + ", " + file_ + " says " + doc_return);
            }
            const std::string doc_signature = signature(e->all("param"));
            if (doc_signature != signature(*m)) {
                problem("the method " + method + " takes " + signature(*m) + ", " + file_ + " says " + doc_signature);
            }
            if (attribute(*e, "qualifiers") != qualifiers(m->flags)) {
                problem("the method " + method + " is registered with the qualifiers \"" + qualifiers(m->flags) +
                        "\", " + file_ + " says \"" + attribute(*e, "qualifiers") + "\"");
            }
        }
        // A property's accessors are documented by its member.
        std::set<std::string> accessors;
        // The names come from the reference's members, not from the registration. A member that
        // names the wrong setter therefore leaves the true one uncovered: with set_waveform in
        // place of set_shape, Osc gets a line here for set_shape and another from check_members.
        for (const Element* e : entries(root, "members", "member")) {
            accessors.insert(attribute(*e, "setter"));
            accessors.insert(attribute(*e, "getter"));
        }
        for (const MethodRegistration& m : c_.methods) {
            if (!documented.contains(m.name) && !accessors.contains(m.name)) {
                problem("the method " + m.name + " is registered, " + file_ + " does not document it");
            }
        }
    }

    // Works in both directions as check_methods does. An entry under an unknown name is reported
    // once and skipped, so its type, accessors and default add no further lines.
    void check_members(const Element& root) {
        std::set<std::string> documented;
        for (const Element* e : entries(root, "members", "member")) {
            const std::string member = attribute(*e, "name");
            if (!documented.insert(member).second) problem(file_ + " documents the property " + member + " twice");
            const PropertyRegistration* p = c_.property(member);
            if (p == nullptr) {
                problem(file_ + " documents the property " + member + ", which " + name_ + " does not register");
                continue;
            }
            if (typed(*e) != typed(p->info)) {
                problem("the property " + member + " is " + typed(p->info) + ", " + file_ + " says " + typed(*e));
            }
            // The loop runs over the attribute's name and the registered accessor side by side. A
            // property registered with an empty setter matches a member without that attribute.
            for (const auto& [accessor, registered] : {std::pair<std::string, std::string>{"setter", p->setter},
                                                       std::pair<std::string, std::string>{"getter", p->getter}}) {
                if (attribute(*e, accessor) != registered) {
                    problem("the property " + member + "'s " + accessor + " is " + registered + ", " + file_ +
                            " says " + attribute(*e, accessor));
                }
            }
            check_default(*e, *p);
        }
        for (const PropertyRegistration& p : c_.properties) {
            if (!documented.contains(p.info.name)) {
                problem("the property " + p.info.name + " is registered, " + file_ + " does not document it");
            }
        }
    }

    // The default a member gives against its getter's answer on a new
    // instance: the same number, in the precision the getter keeps it, or
    // the same truth ("true" or "false", as the engine writes a bool's).
    void check_default(const Element& e, const PropertyRegistration& p) {
        const std::string member = p.info.name;
        const MethodRegistration* getter = c_.method(p.getter);
        // Without its getter there is no value to compare with.
        if (getter == nullptr) return;  // the registration's own fault, which the stand-in reports
        // The comparison below handles int, float and bool. A property of any other type is
        // reported rather than passed over, so the first one added fails the test until its
        // reading is written here.
        if (p.info.type != int_type && p.info.type != float_type && p.info.type != bool_type) {
            problem("the property " + member + " is a " + type_name(p.info.type) +
                    ", whose default this test cannot read yet");
            return;
        }
        // Made on first use and shared by all properties of the class. Only getters are called on
        // it here, and check frees it.
        if (instance_ == nullptr) instance_ = engine_.create(name_);
        // The alternative held by the result must fit the property's type, since std::get throws
        // std::bad_variant_access on another one. The same type is passed to the call and chosen
        // again for each std::get.
        const PtrArgument value = engine_.ptrcall_number(p.getter, engine_.instance_of(instance_), {}, p.info.type);
        const std::string is = p.info.type == int_type    ? std::to_string(std::get<std::int64_t>(value))
                               : p.info.type == bool_type ? (std::get<bool>(value) ? "true" : "false")
                                                          : number_text(std::get<double>(value));
        if (!e.attributes.contains("default")) {
            problem(file_ + " gives no default for the property " + member + "; a new " + name_ + "'s is " + is);
            return;
        }
        const std::string doc = e.attributes.at("default");
        // Truth is compared as text, so "0" is reported for a flag that is false even though the
        // number would mean the same.
        if (p.info.type == bool_type) {
            if (doc != is) {
                problem("a new " + name_ + "'s " + member + " is " + is + ", " + file_ + " gives the default " + doc);
            }
            return;
        }
        const char* begin = doc.c_str();
        char* end = nullptr;
        // strtoll and strtod set errno when the number is out of range but never clear it. Without
        // this line an error left by an earlier call would make a correct default look wrong.
        errno = 0;
        bool same = false;
        if (p.info.type == int_type) {
            // Reads base ten only. "5.0" stops at the point and "0x10" at the x, and the test on
            // *end below then reports them.
            const long long read = std::strtoll(begin, &end, 10);
            same = read == std::get<std::int64_t>(value);
        } else {
            const double read = std::strtod(begin, &end);
            const double got = std::get<double>(value);
            // A getter that keeps a float answers 0.1 as 0.10000000149011612, which is not the
            // double read from "0.1"; narrowing both sides makes them equal. The comparison stays
            // strict: floats just above 0.5 lie about 0.00000006 apart, so "0.5000001" still
            // differs from 0.5.
            same = getter->return_metadata == GDEXTENSION_METHOD_ARGUMENT_METADATA_REAL_IS_FLOAT
                       ? static_cast<float>(read) == static_cast<float>(got)
                       : read == got;
        }
        // Beyond the value itself, four things must hold for the text: a number was read, nothing
        // follows it, it was in range, and it is the same number. An empty default fails the
        // first, as end is still begin.
        if (end == begin || *end != '\0' || errno != 0 || !same) {
            problem("a new " + name_ + "'s " + member + " is " + is + ", " + file_ + " gives the default " + doc);
        }
    }

    // Each registered constant takes its entry out of the map, so what remains at the end is
    // documented without being registered.
    void check_constants(const Element& root) {
        std::map<std::string, const Element*> documented;
        for (const Element* e : entries(root, "constants", "constant")) {
            const std::string constant = attribute(*e, "name");
            // emplace keeps the first entry of a name; the second is reported and not compared.
            if (!documented.emplace(constant, e).second) {
                problem(file_ + " documents the constant " + constant + " twice");
            }
        }
        for (const ConstantRegistration& c : c_.constants) {
            const auto it = documented.find(c.name);
            if (it == documented.end()) {
                problem("the constant " + c.name + (c.enum_name.empty() ? "" : " of the enum " + c.enum_name) +
                        " is registered, " + file_ + " does not document it");
                // There is no entry to compare, and the iterator at the end of the map must not be
                // dereferenced.
                continue;
            }
            const Element& e = *it->second;
            // The reference e leads to the element in the document's tree, not to the map's entry,
            // so it stays valid after the erase.
            documented.erase(it);
            // Compared as decimal text, so a value written as "01" or "0x1" does not match 1.
            if (attribute(e, "value") != std::to_string(c.value)) {
                problem("the constant " + c.name + " is " + std::to_string(c.value) + ", " + file_ + " says " +
                        attribute(e, "value"));
            }
            if (attribute(e, "enum") != c.enum_name) {
                const auto in = [](const std::string& name) {
                    return name.empty() ? "in no enum" : "in the enum " + name;
                };
                problem("the constant " + c.name + " is registered " + in(c.enum_name) + ", " + file_ + " puts it " +
                        in(attribute(e, "enum")));
            }
            // The attribute is either "true" or absent. An explicit "false" on a constant outside
            // a bitfield is reported too, because it is not the empty string.
            const std::string bitfield = c.is_bitfield ? "true" : "";
            if (attribute(e, "is_bitfield") != bitfield) {
                problem("the constant " + c.name + (c.is_bitfield ? " is" : " is not") + " of a bitfield, " + file_ +
                        " says is_bitfield=\"" + attribute(e, "is_bitfield") + "\"");
            }
        }
        // These lines come after those of the registered constants and in the order of their
        // names, as the map is sorted.
        for (const auto& [constant, e] : documented) {
            problem(file_ + " documents the constant " + constant + ", which " + name_ + " does not register");
        }
    }

    // The links of the text to a method, member, constant or enum of one of
    // the library's classes (of this class when it names none), and to a
    // parameter of the method whose description holds it. Links to the
    // engine's own classes are the engine's business.
    void check_links(const Element& e, const MethodRegistration* in_method) {
        // in_method is passed by value, so it holds for this element and those below it and does
        // not leak to the next method. For a method that is not registered it becomes null, and
        // its parameter links are skipped; check_methods has already reported the method.
        if (e.name == "method") in_method = c_.method(attribute(e, "name"));
        for (const Link& l : links(e.text)) {
            const std::string& kind = l.kind;
            const std::string& target = l.target;
            const std::string text = "[" + kind + " " + target + "]";
            if (kind == "param") {
                if (in_method == nullptr) continue;
                bool found = false;
                // The parameters are the registered ones, so a link to a parameter that only the
                // reference knows is reported.
                for (const Property& a : in_method->arguments) found = found || a.name == target;
                if (!found) problem(file_ + " links " + text + ", which " + in_method->name + " does not take");
                continue;
            }
            const std::size_t dot = target.find('.');
            // "Osc.phase" splits into the class Osc and the name phase; "sine" belongs to the
            // class being checked. A member inherited from the engine's class has to be written
            // with that class's name, since without it the name is looked up among this class's
            // own registrations and reported.
            const std::string class_name = dot == std::string::npos ? name_ : target.substr(0, dot);
            const std::string what = dot == std::string::npos ? target : target.substr(dot + 1);
            const auto owner = classes_.find(class_name);
            if (owner == classes_.end()) continue;
            const Registered& r = owner->second;
            // links returns five kinds and param is dealt with above, so the last branch can only
            // be an enum. A new kind added there needs a branch of its own here.
            const bool found = kind == "method"     ? r.method(what) != nullptr
                               : kind == "member"   ? r.property(what) != nullptr
                               : kind == "constant" ? r.has_constant(what)
                                                    : r.has_enum(what);
            if (!found) problem(file_ + " links " + text + ", which " + class_name + " does not register");
        }
        // Descends through the whole tree, so the texts of members, constants and the class's own
        // descriptions are covered as well as those of methods.
        for (const Element& child : e.children) check_links(child, in_method);
    }

    Engine& engine_;
    const std::map<std::string, Registered>& classes_;
    // Refers to this class's entry in classes_, and is valid for as long as the map keeps it.
    const Registered& c_;
    std::string name_;
    std::string file_;
    // Null until check_default first needs a value.
    GDExtensionObjectPtr instance_ = nullptr;
    // Kept in the order found, which the last test relies on.
    std::vector<std::string> problems_;
};

using test_support::read_file;

// The library started as in the editor, with its class references loaded
// (by their classes' names) and its registrations at hand.
class References : public ::testing::Test {
protected:
    // The library has to be started before its registrations and references can be read. One
    // reference that cannot be parsed adds a failure and the loop goes on, so the others are still
    // loaded.
    void SetUp() override {
        s.start(/*editor=*/true);
        classes = registered_classes(s.engine);
        for (const std::string& text : s.engine.class_references()) {
            try {
                Element root = XmlReader(text).document();
                // The key is the name inside the document, not a file name. Two references with
                // the same name leave only the later one, and the first test finds this by
                // comparing the sizes.
                loaded[root.attributes["name"]] = text;
            } catch (const std::runtime_error& e) {
                ADD_FAILURE() << "a class reference is not well-formed XML: " << e.what() << "\n" << text;
            }
        }
    }
    void TearDown() override {
        // The library is stopped before the engine's problems are read, so that those noted during
        // the shutdown count too. This holds for every test of the fixture.
        s.stop();
        EXPECT_EQ(s.engine.problems(), std::vector<std::string>{});
    }
    // The parsed document and the checker are temporaries that live until the end of this
    // statement; what is returned are strings of their own, with no pointer into either. Text that
    // is not well-formed throws here instead of giving a line.
    std::vector<std::string> check(const std::string& name, const std::string& text) {
        return Checker(s.engine, classes, name).check(XmlReader(text).document());
    }

    Scenario s;
    std::map<std::string, Registered> classes;
    std::map<std::string, std::string> loaded;  // by the class it documents
};

TEST_F(References, EachRegisteredClassHasItsFileAndTheHelpReceivesItAsItIs) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(doc_classes_dir)) {
        // The file's name without its extension is taken as the class's name; files of other kinds
        // are ignored.
        if (entry.path().extension() == ".xml") files.insert(entry.path().stem().string());
    }
    // The two loops cover both directions: a registered class without a file or a received
    // reference, then a file without a class or one the help never got. Failures here do not stop
    // the test, so one run lists them all.
    for (const auto& [name, c] : classes) {
        if (!files.contains(name)) ADD_FAILURE() << name << " is registered, doc_classes has no " << name << ".xml";
        if (!loaded.contains(name)) ADD_FAILURE() << name << " is registered, the help received no reference for it";
    }
    for (const std::string& name : files) {
        SCOPED_TRACE(name + ".xml");
        EXPECT_TRUE(classes.contains(name)) << "doc_classes holds " << name << ".xml, but no class " << name
                                            << " is registered";
        if (!loaded.contains(name)) {
            ADD_FAILURE() << "the help received no reference of " << name
                          << " (is it in src/godot4/binding/CMakeLists.txt and class_references.cpp?)";
            // Nothing was received to compare, and at() below would throw.
            continue;
        }
        // Byte for byte: the help reads the file's text, nothing added or
        // lost on the way into the library.
        EXPECT_EQ(loaded.at(name), read_file(std::filesystem::path(doc_classes_dir) / (name + ".xml")));
    }
    // The map holds one text for each name, so fewer entries than references means that a name
    // came twice or that a text could not be parsed, which SetUp has already reported.
    EXPECT_EQ(s.engine.class_references().size(), loaded.size()) << "a class documented twice";
}

TEST_F(References, DocumentWhatEachClassRegistersAndNothingElse) {
    // What there is to document, so that a class that lost its
    // registrations cannot pass on an empty reference.
    ASSERT_EQ(classes.size(), class_count);
    // A total that differs ends the test before any reference is compared.
    ASSERT_EQ(s.engine.methods().size(), method_count);
    ASSERT_EQ(s.engine.properties().size(), property_count);
    ASSERT_EQ(s.engine.constants().size(), constant_count);
    for (const auto& [name, c] : classes) {
        SCOPED_TRACE(name);
        if (!loaded.contains(name)) continue;  // said above
        // Compared with an empty list rather than tested for emptiness, so a failure prints every
        // line the checker wrote.
        EXPECT_EQ(check(name, loaded.at(name)), std::vector<std::string>{});
    }
}

// A reference out of step with its class, one fault at a time: each is
// named by the line it gets.
TEST_F(References, NameWhatIsUndocumentedOrStale) {
    // One edit of a loaded reference and the complete list of lines it must cause, in the order
    // Checker::check produces them.
    struct Case {
        const char* what;
        const char* class_name;
        std::string from;  // in the reference as the help received it...
        std::string to;    // ...becomes this
        std::vector<std::string> lines;
    };
    // Has to match Osc.xml to the byte, tabs and line breaks included. Whoever rewords that
    // description changes it here too, or the search below stops the test.
    const std::string sine_method =
        "\t\t<method name=\"sine\">\n\t\t\t<return type=\"void\" />\n\t\t\t<description>\n"
        "\t\t\t\tSwitches to the sine, the shape a new node starts with: [member shape] becomes [constant "
        "SHAPE_SINE]. The phase carries on.\n\t\t\t</description>\n\t\t</method>\n";
    const std::string saw_constant =
        "\t\t<constant name=\"SHAPE_SAWTOOTH\" value=\"3\" enum=\"Shape\">\n"
        "\t\t\tThe sawtooth: rising from -1 to 1 over each cycle.\n\t\t</constant>\n";
    // Serves as a place to insert at: the case puts the same text back and adds a methods list
    // after it.
    const std::string playback_tutorials = "\t<tutorials>\n\t</tutorials>\n";
    // A single edit may cause several lines. Renaming the member frequency to fequency, without
    // accessors, leaves set_frequency and get_frequency uncovered, makes fequency unknown and
    // leaves frequency undocumented: four lines, the two of check_methods before the two of
    // check_members.
    const Case cases[] = {
        {"a method left out", "Osc", sine_method, "",
         {"Osc: the method sine is registered, Osc.xml does not document it"}},
        {"a method that is not registered", "Osc", sine_method,
         sine_method + "\t\t<method name=\"cosine\">\n\t\t\t<return type=\"void\" />\n\t\t</method>\n",
         {"Osc: Osc.xml documents the method cosine, which Osc does not register"}},
        {"a virtual documented as a method", "AudioStreamPlaybackOsc", playback_tutorials,
         playback_tutorials +
             "\t<methods>\n\t\t<method name=\"_mix\" qualifiers=\"virtual\">\n\t\t\t<return type=\"int\" />\n"
             "\t\t</method>\n\t</methods>\n",
         {"AudioStreamPlaybackOsc: AudioStreamPlaybackOsc.xml documents the method _mix, which "
          "AudioStreamPlaybackOsc does not register (the engine's virtuals are documented by the class that "
          "declares them)"}},
        {"a parameter of another type", "Osc", "name=\"duration\" type=\"int\"", "name=\"duration\" type=\"float\"",
         {"Osc: the method frames takes (frequency: float, duration: int, bend_factor: float), Osc.xml says "
          "(frequency: float, duration: float, bend_factor: float)"}},
        {"a parameter left out", "Osc", "\t\t\t<param index=\"2\" name=\"bend_factor\" type=\"float\" />\n", "",
         {"Osc: the method frames takes (frequency: float, duration: int, bend_factor: float), Osc.xml says "
          "(frequency: float, duration: int)"}},
        {"another result", "Osc", "<return type=\"PackedVector2Array\" />", "<return type=\"Array\" />",
         {"Osc: the method frames returns PackedVector2Array, Osc.xml says Array"}},
        {"qualifiers the method lacks", "Osc", "<method name=\"frames\">",
         "<method name=\"frames\" qualifiers=\"const\">",
         {"Osc: the method frames is registered with the qualifiers \"\", Osc.xml says \"const\""}},
        {"a property left out, and with it its accessors", "AudioStreamOsc",
         "\t\t<member name=\"frequency\" type=\"float\" setter=\"set_frequency\" getter=\"get_frequency\" "
         "default=\"440.0\">",
         "\t\t<member name=\"fequency\" type=\"float\" default=\"440.0\">",
         {"AudioStreamOsc: the method set_frequency is registered, AudioStreamOsc.xml does not document it",
          "AudioStreamOsc: the method get_frequency is registered, AudioStreamOsc.xml does not document it",
          "AudioStreamOsc: AudioStreamOsc.xml documents the property fequency, which AudioStreamOsc does not "
          "register",
          "AudioStreamOsc: the property frequency is registered, AudioStreamOsc.xml does not document it"}},
        {"another accessor", "Osc", "setter=\"set_shape\"", "setter=\"set_waveform\"",
         {"Osc: the method set_shape is registered, Osc.xml does not document it",
          "Osc: the property shape's setter is set_shape, Osc.xml says set_waveform"}},
        {"a property of another enum", "Osc", "enum=\"Osc.Shape\"", "enum=\"Osc.Wave\"",
         {"Osc: the property shape is int (enum Osc.Shape), Osc.xml says int (enum Osc.Wave)"}},
        {"a stream property typed by no enum", "AudioStreamOsc", " enum=\"Osc.Shape\"", "",
         {"AudioStreamOsc: the property shape is int (enum Osc.Shape), AudioStreamOsc.xml says int"}},
        {"a wrong default", "Osc", "default=\"48000.0\"", "default=\"44100.0\"",
         {"Osc: a new Osc's sample_rate is 48000, Osc.xml gives the default 44100.0"}},
        {"a default off by a little", "AudioStreamOsc", "default=\"0.5\"", "default=\"0.5000001\"",
         {"AudioStreamOsc: a new AudioStreamOsc's bend_factor is 0.5, AudioStreamOsc.xml gives the default "
          "0.5000001"}},
        {"a flag's wrong default", "AudioStreamOsc", "getter=\"get_vary_seed\" default=\"false\"",
         "getter=\"get_vary_seed\" default=\"true\"",
         {"AudioStreamOsc: a new AudioStreamOsc's vary_seed is false, AudioStreamOsc.xml gives the default true"}},
        {"a flag's default as a number", "AudioStreamOsc", "getter=\"get_vary_seed\" default=\"false\"",
         "getter=\"get_vary_seed\" default=\"0\"",
         {"AudioStreamOsc: a new AudioStreamOsc's vary_seed is false, AudioStreamOsc.xml gives the default 0"}},
        {"no default", "AudioStreamOsc", " default=\"440.0\"", "",
         {"AudioStreamOsc: AudioStreamOsc.xml gives no default for the property frequency; a new AudioStreamOsc's "
          "is 440"}},
        {"a constant left out", "Osc", saw_constant, "",
         {"Osc: the constant SHAPE_SAWTOOTH of the enum Shape is registered, Osc.xml does not document it"}},
        {"a constant that is not registered", "Osc", saw_constant,
         saw_constant + "\t\t<constant name=\"SHAPE_PULSE\" value=\"5\" enum=\"Shape\">\n\t\t</constant>\n",
         {"Osc: Osc.xml documents the constant SHAPE_PULSE, which Osc does not register"}},
        {"another value", "Osc", "name=\"SHAPE_SQUARE\" value=\"1\"", "name=\"SHAPE_SQUARE\" value=\"2\"",
         {"Osc: the constant SHAPE_SQUARE is 1, Osc.xml says 2"}},
        {"a constant outside its enum", "Osc", "name=\"SHAPE_SINE\" value=\"0\" enum=\"Shape\"",
         "name=\"SHAPE_SINE\" value=\"0\"",
         {"Osc: the constant SHAPE_SINE is registered in the enum Shape, Osc.xml puts it in no enum"}},
        {"links to what is not registered", "Osc", "[method sine], [method square]",
         "[method sin], [method square], [enum Wave], [member Osc.phase], [method AudioStreamOsc.play]",
         {"Osc: Osc.xml links [method sin], which Osc does not register",
          "Osc: Osc.xml links [enum Wave], which Osc does not register",
          "Osc: Osc.xml links [member Osc.phase], which Osc does not register",
          "Osc: Osc.xml links [method AudioStreamOsc.play], which AudioStreamOsc does not register"}},
        {"the class on another base", "AudioStreamOsc", "inherits=\"AudioStream\"", "inherits=\"Resource\"",
         {"AudioStreamOsc: AudioStreamOsc.xml says AudioStreamOsc inherits Resource; it is registered on "
          "AudioStream"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(loaded.contains(c.class_name));
        // A copy, so each case starts from the reference as received and the edits do not add up.
        std::string text = loaded.at(c.class_name);
        // Only the first occurrence is replaced, so the text to look for must be long enough to
        // occur first at the intended place. If it is not there at all the test ends, since an
        // unchanged reference would prove nothing.
        const std::size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << "the reference no longer holds " << c.from;
        text.replace(at, c.from.size(), c.to);
        // The whole list must match, so a fault that also causes an unexpected extra line fails as
        // surely as one that goes unnoticed.
        EXPECT_EQ(check(c.class_name, text), c.lines);
    }
}

}  // namespace
}  // namespace osc::godot4_test
