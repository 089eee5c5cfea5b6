#include "engine/plugins/plugins.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "engine/builtin.h"
#include "engine/model.h"
#include "engine/plugin.h"

namespace tolvane::plugins {

namespace {

// A plug-in's reason for refusal, written as the end of the sentence "The plug-in “name” failed
// to load because ...".
struct refused {
    std::string why;
};

// An open shared object, closed unless it is kept.
class library {
public:
    explicit library(const std::filesystem::path& file)
        : handle_(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) {
            const char* e = dlerror();
            throw refused{std::string("it could not be opened (") + (e ? e : "unknown error") +
                          ")"};
        }
        link_map* map = nullptr;
        if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map) {
            dlclose(handle_);
            throw refused{"its load address could not be found"};
        }
        base_ = map->l_addr;
    }
    ~library() {
        if (handle_) dlclose(handle_);
    }
    library(const library&) = delete;
    library& operator=(const library&) = delete;

    // Keeps the object loaded until the program ends.
    void keep() { handle_ = nullptr; }

    // A data symbol defined by this object itself: its address and size in bytes. Null when it is
    // not exported; refused when it is code or comes from another object.
    struct data_symbol {
        const void* addr = nullptr;
        std::size_t size = 0;
    };
    data_symbol find(const char* name) const {
        dlerror();
        void* addr = dlsym(handle_, name);
        if (!addr) return {};
        Dl_info info{};
        void* entry = nullptr;
        if (!dladdr1(addr, &info, &entry, RTLD_DL_SYMENT) || !entry)
            throw refused{std::string(name) + " could not be examined"};
        if (reinterpret_cast<ElfW(Addr)>(info.dli_fbase) != base_)
            throw refused{std::string(name) + " is not its own"};
        const auto* sym = static_cast<const ElfW(Sym)*>(entry);
        if (ELF64_ST_TYPE(sym->st_info) != STT_OBJECT)
            throw refused{std::string(name) + " is not data"};
        return {addr, static_cast<std::size_t>(sym->st_size)};
    }

private:
    void* handle_;
    ElfW(Addr) base_ = 0;
};

// One list of records and its count, checked against each other: the count is a 32-bit int in
// a symbol of at least that size, not negative, and the list's symbol holds that many records.
// A pair that fails is skipped, and `skipped` says why.
template <class Record>
struct record_list {
    const Record* records = nullptr;
    int count = 0;
    std::string skipped;
};

template <class Record>
record_list<Record> find_list(const library& lib, const char* list_name, const char* count_name) {
    try {
        const auto list = lib.find(list_name);
        const auto count = lib.find(count_name);
        if (!list.addr && !count.addr) return {};
        if (!list.addr) throw refused{std::string(count_name) + " comes without " + list_name};
        if (!count.addr) throw refused{std::string(list_name) + " comes without " + count_name};
        if (count.size < sizeof(std::int32_t))
            throw refused{std::string(count_name) + " is not a 32-bit integer"};
        const std::int32_t n = *static_cast<const std::int32_t*>(count.addr);
        if (n < 0) throw refused{std::string(count_name) + " is negative"};
        if (list.size / sizeof(Record) < static_cast<std::size_t>(n))
            throw refused{std::string(list_name) + " holds fewer than " + count_name + " records"};
        return {static_cast<const Record*>(list.addr), n, {}};
    } catch (const refused& r) {
        return {nullptr, 0, r.why};
    }
}

std::string record_name(const char* name, int i) {
    return name ? std::string("\xD2") + name + "\xD3" : "number " + std::to_string(i + 1);
}

// The checks the engine makes when it adds a record, made beforehand so that a plug-in is taken
// whole or not at all.
void check(const PLUGIN_FUNC& r, int i) {
    const std::string which = "its function " + record_name(r.name, i);
    if (!r.name || !*r.name) throw refused{which + " has no name"};
    if (!r.fn) throw refused{which + " has no code"};
    if (r.nargs < 0) throw refused{which + " takes a negative number of arguments"};
    const std::uint32_t taken = r.nargs >= 32 ? ~0u : (1u << r.nargs) - 1u;
    if (r.array_mask & ~taken)
        throw refused{which + " marks an argument it does not take as an array"};
}

void check(const PLUGIN_IMETH& r, int i) {
    const std::string which = "its integration method " + record_name(r.name, i);
    if (!r.name || !*r.name) throw refused{which + " has no name"};
    if (!r.fixed_step && !r.variable_step) throw refused{which + " has no step function"};
    if (r.nwork < 0 || r.nwork > 8) throw refused{which + " asks for more than 8 work vectors"};
    if (r.nlu < 0 || r.nlu > 4) throw refused{which + " asks for more than 4 LU matrices"};
}

// "The plug-in “name” was loaded without its <what> because <why>."
std::string loaded_without(const std::filesystem::path& file, const char* what,
                           const std::string& why) {
    return "The plug-in \xD2" + file.filename().string() + "\xD3 was loaded without its " + what +
           " because " + why + ".";
}

}  // namespace

load_result load_plugin(const std::filesystem::path& file) {
    load_result out;
    try {
        // An absolute path, so that the loader never searches its library path for the name.
        std::error_code ec;
        const std::filesystem::path path = std::filesystem::absolute(file, ec);
        library lib(ec ? file : path);
        const auto funcs = find_list<PLUGIN_FUNC>(lib, "plugin_func_list", "plugin_func_count");
        const auto meths = find_list<PLUGIN_IMETH>(lib, "plugin_imeth_list", "plugin_imeth_count");
        if (!funcs.records && !meths.records) {
            if (!funcs.skipped.empty()) throw refused{funcs.skipped};
            if (!meths.skipped.empty()) throw refused{meths.skipped};
            throw refused{"it exports neither plugin_func_list nor plugin_imeth_list"};
        }
        for (int i = 0; i < funcs.count; ++i) check(funcs.records[i], i);
        for (int i = 0; i < meths.count; ++i) check(meths.records[i], i);
        out.functions = funcs.count > 0 ? bfunc_add(funcs.records, funcs.count) : 0;
        out.methods = meths.count > 0 ? model::imeth_add(meths.records, meths.count) : 0;
        lib.keep();
        out.loaded = true;
        // The other pair was taken: the user hears what was left out.
        if (!funcs.skipped.empty())
            out.message = loaded_without(file, "functions", funcs.skipped);
        else if (!meths.skipped.empty())
            out.message = loaded_without(file, "integration methods", meths.skipped);
    } catch (const refused& r) {
        out.message = "The plug-in \xD2" + file.filename().string() +
                      "\xD3 failed to load because " + r.why + ".";
    }
    return out;
}

std::vector<std::string> load_plugins(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto& p = it->path();
        if (p.extension() == ".so" && it->is_regular_file(ec)) files.push_back(p);
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> messages;
    for (const auto& f : files) {
        load_result r = load_plugin(f);
        if (!r.message.empty()) messages.push_back(std::move(r.message));
    }
    return messages;
}

}  // namespace tolvane::plugins
