#!/usr/bin/env python3
"""Turns Godot 4's description of its extension interface
(gdextension_interface.json) and of its API (extension_api.json) into our
declarations of them: src/godot4/api/gdextension_interface.gen.h.

    tools/gen_gdextension_api.py INTERFACE.json API.json FUNCTIONS.txt [OUTPUT]
    tools/gen_gdextension_api.py --check INTERFACE.json API.json FUNCTIONS.txt OUTPUT

FUNCTIONS.txt (src/godot4/api/interface_functions.txt) names the interface
functions the library looks up, one a line, each `required` or `optional`.
The output declares

  - every type of the interface (aliases, opaque handles, enums, structs and
    function types), in the description's order, with the engine's names;
  - for every interface function, its pointer type, GDExtensionInterfaceX
    (X the function's name in capitalised words);
  - InterfaceFunctions, one member per function of FUNCTIONS.txt, and
    interface_function_list, each one's name, place in InterfaceFunctions,
    whether it is required and the engine version that brought it;
  - compatibility_minimum: the newest of the required functions' versions,
    the lowest engine the library can load in (the addon's .gdextension
    must say the same; a test checks it);
  - from API.json, what the library needs of the built-in types (BUILTINS
    below): their sizes in the single-precision 64-bit build, the hashes of
    the built-in methods, the engine class methods and the utility function
    it calls, the indices of the constructors it uses, and the values of
    the engine classes' enums it passes; and the global
    enums PropertyHint and PropertyUsageFlags (GLOBAL_ENUMS below).

With --check it writes nothing and fails when OUTPUT differs from what it
would write (and exits 77, "skipped", when the description is not there).
The output is committed, so the build never needs the JSON.
"""
import json
import sys

import generated_file

GENERATOR = "tools/gen_gdextension_api.py"
BUILD_CONFIGURATION = "float_64"

# What the library uses of the built-in types: (constant, kind, arguments).
BUILTINS = [
    ("variant_size", "size", "Variant"),
    ("string_size", "size", "String"),
    ("string_name_size", "size", "StringName"),
    ("packed_vector2_array_size", "size", "PackedVector2Array"),
    ("vector2_size", "size", "Vector2"),
    ("packed_vector2_array_resize_hash", "method", ("PackedVector2Array", "resize")),
    ("packed_vector2_array_size_hash", "method", ("PackedVector2Array", "size")),
    ("print_hash", "utility", "print"),
    ("string_name_from_string", "constructor", ("StringName", ["String"])),
    ("packed_vector2_array_new", "constructor", ("PackedVector2Array", [])),
    ("packed_vector2_array_copy", "constructor", ("PackedVector2Array", ["PackedVector2Array"])),
    ("audio_server_get_mix_rate_hash", "class_method", ("AudioServer", "get_mix_rate")),
    # AudioStreamOsc.bake: a new AudioStreamWAV of 16-bit frames, its bytes
    # in a PackedByteArray.
    ("packed_byte_array_size", "size", "PackedByteArray"),
    ("packed_byte_array_resize_hash", "method", ("PackedByteArray", "resize")),
    ("packed_byte_array_size_hash", "method", ("PackedByteArray", "size")),
    ("packed_byte_array_new", "constructor", ("PackedByteArray", [])),
    ("audio_stream_wav_set_format_hash", "class_method", ("AudioStreamWAV", "set_format")),
    ("audio_stream_wav_set_stereo_hash", "class_method", ("AudioStreamWAV", "set_stereo")),
    ("audio_stream_wav_set_mix_rate_hash", "class_method", ("AudioStreamWAV", "set_mix_rate")),
    ("audio_stream_wav_set_data_hash", "class_method", ("AudioStreamWAV", "set_data")),
    ("audio_stream_wav_format_16_bits", "class_enum_value", ("AudioStreamWAV", "Format", "FORMAT_16_BITS")),
    # AudioStreamOsc's lists of names: the settings mutated and regenerated
    # lock, the lines sfxr_not_carried gives.
    ("packed_string_array_size", "size", "PackedStringArray"),
    ("packed_string_array_new", "constructor", ("PackedStringArray", [])),
    ("packed_string_array_copy", "constructor", ("PackedStringArray", ["PackedStringArray"])),
    ("packed_string_array_size_hash", "method", ("PackedStringArray", "size")),
    ("packed_string_array_push_back_hash", "method", ("PackedStringArray", "push_back")),
]


# The engine's global enums the library describes its properties with,
# each as an enum of its own, its values under the engine's names.
GLOBAL_ENUMS = ["PropertyHint", "PropertyUsageFlags"]


def global_enum_lines(api, name):
    for e in api["global_enums"]:
        if e["name"] == name:
            lines = [f"enum {name} : std::uint32_t {{"]
            lines += [f"    {v['name']} = {v['value']}," for v in e["values"]]
            return lines + ["};"]
    fail(f"extension_api.json has no global enum {name}")


def fail(text):
    sys.exit("gen_gdextension_api: " + text)


def camel(name):
    return "".join(part[:1].upper() + part[1:] for part in name.split("_"))


def version(text):
    major, minor = text.split(".")
    return int(major), int(minor)


def declarator(type_text, name):
    """`char*` and `p` give `char* p`; `int` and `p`, `int p`."""
    return f"{type_text} {name}" if name else type_text


def arguments(args):
    return ", ".join(declarator(a["type"], a.get("name", "")) for a in args) or "void"


def return_type(item):
    return item.get("return_value", {}).get("type", "void")


def type_lines(t):
    kind = t["kind"]
    name = t["name"]
    if kind == "alias":
        return [f"typedef {t['type']} {name};"]
    if kind == "handle":
        const = "const " if t.get("is_const") else ""
        return [f"typedef {const}void* {name};"]
    if kind == "enum":
        lines = [f"typedef enum {{"]
        lines += [f"    {v['name']} = {v['value']}," for v in t["values"]]
        lines.append(f"}} {name};")
        return lines
    if kind == "struct":
        lines = [f"typedef struct {{"]
        lines += [f"    {declarator(m['type'], m['name'])};" for m in t["members"]]
        lines.append(f"}} {name};")
        return lines
    if kind == "function":
        return [f"typedef {return_type(t)} (*{name})({arguments(t['arguments'])});"]
    fail(f"{name} is of a kind this generator does not know: {kind}")


def read_wanted(path):
    wanted = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) != 2 or parts[1] not in ("required", "optional"):
                fail(f"{path}:{number}: expected `NAME required|optional`, found {line!r}")
            wanted.append((parts[0], parts[1] == "required"))
    return wanted


def builtin_value(api, kind, what):
    if kind == "size":
        for configuration in api["builtin_class_sizes"]:
            if configuration["build_configuration"] == BUILD_CONFIGURATION:
                for entry in configuration["sizes"]:
                    if entry["name"] == what:
                        return entry["size"], "std::size_t"
        fail(f"no size of {what} in the {BUILD_CONFIGURATION} build")
    if kind == "utility":
        for function in api["utility_functions"]:
            if function["name"] == what:
                return function["hash"], "GDExtensionInt"
        fail(f"no utility function {what}")
    if kind == "class_method":
        class_name, method_name = what
        for cls in api["classes"]:
            if cls["name"] == class_name:
                for method in cls.get("methods", []):
                    if method["name"] == method_name:
                        return method["hash"], "GDExtensionInt"
        fail(f"no method {method_name} of the class {class_name}")
    if kind == "class_enum_value":
        class_name, enum_name, value_name = what
        for cls in api["classes"]:
            if cls["name"] == class_name:
                for enum in cls.get("enums", []):
                    if enum["name"] == enum_name:
                        for value in enum["values"]:
                            if value["name"] == value_name:
                                return value["value"], "std::int64_t"
        fail(f"no value {value_name} of the enum {class_name}.{enum_name}")
    builtin, detail = what
    for cls in api["builtin_classes"]:
        if cls["name"] != builtin:
            continue
        if kind == "method":
            for method in cls.get("methods", []):
                if method["name"] == detail:
                    return method["hash"], "GDExtensionInt"
        if kind == "constructor":
            for constructor in cls["constructors"]:
                if [a["type"] for a in constructor.get("arguments", [])] == detail:
                    return constructor["index"], "std::int32_t"
    fail(f"no {kind} {detail} of {builtin}")


def generate(interface, api, wanted):
    functions = {f["name"]: f for f in interface["interface"]}
    out = [
        f"// Generated by {GENERATOR} from gdextension_interface.json, Godot 4's",
        "// description of its extension interface, and interface_functions.txt.",
        "// Do not edit; run the generator again.",
        "#pragma once",
        "",
        "#include <cstddef>",
        "#include <cstdint>",
        "#include <cuchar>",
        "",
        "extern \"C\" {",
        "",
        "// ---------------------------------------------------------------- types",
        "",
    ]
    for t in interface["types"]:
        out += type_lines(t)
    out += [
        "",
        "// -------------------------------------------------- interface functions",
        "",
    ]
    for f in interface["interface"]:
        since = f"since {f['since']}"
        if "deprecated" in f:
            since += f", deprecated since {f['deprecated']['since']}"
        out.append(f"// {f['name']}: {since}")
        out.append(f"typedef {return_type(f)} (*GDExtensionInterface{camel(f['name'])})"
                   f"({arguments(f.get('arguments', []))});")
    out += ["", "}  // extern \"C\"", "", "namespace osc::gdextension {", ""]

    seen = set()
    newest = (4, 1)
    out += [
        "// The interface functions the library looks up (interface_functions.txt).",
        "struct InterfaceFunctions {",
    ]
    for name, required in wanted:
        if name not in functions:
            fail(f"{name} is not an interface function")
        if name in seen:
            fail(f"{name} is named twice")
        seen.add(name)
        f = functions[name]
        note = "required" if required else "optional: null where the engine lacks it"
        out.append(f"    // {note}; since {f['since']}")
        out.append(f"    GDExtensionInterface{camel(name)} {name} = nullptr;")
        if required:
            newest = max(newest, version(f["since"]))
    out += [
        "};",
        "",
        "struct EngineVersion {",
        "    std::uint32_t major;",
        "    std::uint32_t minor;",
        "};",
        "",
        "struct InterfaceFunctionInfo {",
        "    const char* name;",
        "    std::size_t offset;  // in InterfaceFunctions",
        "    bool required;",
        "    EngineVersion since;",
        "};",
        "",
        "inline constexpr InterfaceFunctionInfo interface_function_list[] = {",
    ]
    for name, required in wanted:
        major, minor = version(functions[name]["since"])
        out.append(f"    {{\"{name}\", offsetof(InterfaceFunctions, {name}), "
                   f"{'true' if required else 'false'}, {{{major}, {minor}}}}},")
    out += [
        "};",
        "",
        "// The newest engine version among the required functions: the lowest",
        "// engine that can load the library.",
        f"inline constexpr EngineVersion compatibility_minimum = {{{newest[0]}, {newest[1]}}};",
        "",
        f"// Of the built-in types ({BUILD_CONFIGURATION} build): sizes, method and utility",
        "// hashes, constructor indices.",
    ]
    for constant, kind, what in BUILTINS:
        value, c_type = builtin_value(api, kind, what)
        out.append(f"inline constexpr {c_type} {constant} = {value};")
    out += ["", "// The engine's global enums of a property's hint and usage."]
    for name in GLOBAL_ENUMS:
        out += global_enum_lines(api, name)
    out += [
        "",
        "}  // namespace osc::gdextension",
        "",
    ]
    return "\n".join(out)


def main():
    args = sys.argv[1:]
    check = args[:1] == ["--check"]
    if check:
        args = args[1:]
    if len(args) not in (3, 4) or (check and len(args) != 4):
        sys.exit(__doc__)
    descriptions = []
    for path in args[:2]:
        try:
            with open(path, encoding="utf-8") as source:
                descriptions.append(json.load(source))
        except FileNotFoundError:
            if check:
                print(f"gen_gdextension_api: {path} not found; nothing to check")
                sys.exit(77)
            raise
    text = generate(descriptions[0], descriptions[1], read_wanted(args[2]))
    generated_file.emit("gen_gdextension_api", text, args[3] if len(args) == 4 else None, check)


if __name__ == "__main__":
    main()
