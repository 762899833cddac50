// A class of ours as the engine knows it: registered and unregistered in
// one way for every class, with the names it keeps and the lookup of its
// virtual methods.
//
// The names live on the heap from registration to unregistration, not in
// a static object: were the engine to end without deinitializing the
// library, the C++ runtime would otherwise destroy them at exit, through an
// engine already gone. An ExtensionClass itself is a static object with
// nothing to destroy, which the engine's lookups reach through the class's
// userdata.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "binder.h"
#include "interface.h"
#include "values.h"
#include "virtuals.h"

namespace osc::godot4 {

// What the engine calls on a class's instances: nulls for none.
struct ClassHooks {
    GDExtensionClassCreateInstance create = nullptr;
    GDExtensionClassFreeInstance free = nullptr;
    GDExtensionClassNotification notification = nullptr;
    // Made by the library only (a playback, by its stream), never by the
    // engine on its own.
    bool is_abstract = false;
};

// After unregistering, whether the class's virtuals are still found: the
// engine may mix a playback for the first time after the library is
// deinitialized, and look its `_mix` up then (the lookup needs nothing but
// the library's memory).
enum class AfterUnregistering { ForgetVirtuals, KeepVirtualsFound };

template <std::size_t VirtualCount = 0>
class ExtensionClass {
public:
    // Registers the class `name` on the engine class `base` with its hooks
    // and virtuals; kept from here on, what is kept is unregistered by
    // unregister_class.
    void register_class(const char* name, const char* base, const ClassHooks& hooks,
                        const std::array<bind::Virtual, VirtualCount>& virtuals = {}) {
        auto made = std::make_unique<Names>(name, base);
        for (std::size_t i = 0; i < VirtualCount; ++i) {
            made->virtuals[i].emplace(virtuals[i].name);
            table_.entries[i].function = virtuals[i].call;
            table_.entries[i].key.store(VirtualTable<VirtualCount>::key_of(made->virtuals[i]->get()),
                                        std::memory_order_release);
        }
        GDExtensionClassCreationInfo info{};
        info.is_virtual = 0;
        info.is_abstract = hooks.is_abstract ? 1 : 0;
        info.create_instance_func = hooks.create;
        info.free_instance_func = hooks.free;
        info.notification_func = hooks.notification;
        info.get_virtual_func = VirtualCount > 0 ? &find_virtual : nullptr;
        info.class_userdata = this;
        delete names_;
        names_ = made.release();
        gdextension::api().classdb_register_extension_class(gdextension::Interface::library(), names_->name.get(),
                                                            names_->base.get(), &info);
    }

    // Takes the class away and lets go of its names, whatever happens to
    // the unregistering.
    void unregister_class(AfterUnregistering after) {
        if (after == AfterUnregistering::ForgetVirtuals) table_.clear();
        if (names_ == nullptr) return;
        const std::unique_ptr<Names> kept(names_);
        names_ = nullptr;
        gdextension::api().classdb_unregister_extension_class(gdextension::Interface::library(), kept->name.get());
    }

    bool registered() const { return names_ != nullptr; }
    // The class's and its base's names, while it is registered.
    GDExtensionConstStringNamePtr name() const { return names_->name.get(); }
    GDExtensionConstStringNamePtr base() const { return names_->base.get(); }

private:
    struct Names {
        Names(const char* class_name, const char* base_name) : name(class_name), base(base_name) {}
        gdextension::StringName name;
        gdextension::StringName base;
        std::array<std::optional<gdextension::StringName>, VirtualCount> virtuals;
    };

    static GDExtensionClassCallVirtual find_virtual(void* class_userdata, GDExtensionConstStringNamePtr name) {
        if (class_userdata == nullptr) return nullptr;
        return static_cast<const ExtensionClass*>(class_userdata)->table_.find(name);
    }

    Names* names_ = nullptr;
    VirtualTable<VirtualCount> table_;
};

}  // namespace osc::godot4
