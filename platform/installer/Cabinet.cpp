#include "Cabinet.h"

#include <libgcab.h>

namespace installer {
namespace {

// Owners of GLib objects that release them on every path out.
template <class T>
struct GObjectRef {
    // Holds one reference, which the destructor gives back; a copy of the struct would give it
    // back twice, so keep it a local.
    T* object = nullptr;
    ~GObjectRef() {
        if (object)
            g_object_unref(object);
    }
};

struct ErrorRef {
    GError* error = nullptr;
    ~ErrorRef() {
        if (error)
            g_error_free(error);
    }
    // GLib may fail without setting an error, so the fallback covers a null error as well as a
    // null message.
    std::string Message(const char* fallback) const {
        return error && error->message ? error->message : fallback;
    }
};

} // namespace

bool ReadCabinet(const std::vector<uint8_t>& bytes, std::vector<CabinetFile>& files,
                 std::string& error) {
    files.clear();
    GObjectRef<GInputStream> stream{g_memory_input_stream_new_from_data(
        bytes.data(), static_cast<gssize>(bytes.size()), nullptr)};
    GObjectRef<GCabCabinet> cabinet{gcab_cabinet_new()};
    ErrorRef failure;
    if (!gcab_cabinet_load(cabinet.object, stream.object, nullptr, &failure.error)) {
        error = "not a readable cabinet: " + failure.Message("unknown error");
        return false;
    }
    // Without a folder to extract into, libgcab decompresses every file into memory; a data
    // block that is missing or fails its checksum fails the whole extraction.
    if (!gcab_cabinet_extract(cabinet.object, nullptr, nullptr, nullptr, nullptr, nullptr,
                              &failure.error)) {
        error = "damaged cabinet: " + failure.Message("unknown error");
        return false;
    }
    GPtrArray* folders = gcab_cabinet_get_folders(cabinet.object);
    for (guint i = 0; folders && i < folders->len; ++i) {
        auto* folder = static_cast<GCabFolder*>(g_ptr_array_index(folders, i));
        GSList* list = gcab_folder_get_files(folder);
        for (GSList* item = list; item; item = item->next) {
            auto* file = static_cast<GCabFile*>(item->data);
            GBytes* content = gcab_file_get_bytes(file);
            if (!content) {
                g_slist_free(list);
                error = std::string("damaged cabinet: no data for ") + gcab_file_get_name(file);
                files.clear();
                return false;
            }
            gsize size = 0;
            const auto* data = static_cast<const uint8_t*>(g_bytes_get_data(content, &size));
            files.push_back({gcab_file_get_name(file), std::vector<uint8_t>(data, data + size)});
        }
        g_slist_free(list);
    }
    return true;
}

bool WriteCabinet(const std::filesystem::path& path, const std::vector<CabinetFile>& files,
                  std::string& error) {
    GObjectRef<GCabCabinet> cabinet{gcab_cabinet_new()};
    GCabFolder* folder = gcab_folder_new(GCAB_COMPRESSION_MSZIP);
    ErrorRef failure;
    if (!gcab_cabinet_add_folder(cabinet.object, folder, &failure.error)) {
        g_object_unref(folder);
        error = failure.Message("cannot add a folder");
        return false;
    }
    g_object_unref(folder); // the cabinet holds it now
    for (const CabinetFile& file : files) {
        GBytes* content = g_bytes_new(file.data.data(), file.data.size());
        GObjectRef<GCabFile> entry{gcab_file_new_with_bytes(file.name.c_str(), content)};
        g_bytes_unref(content);
        if (!gcab_folder_add_file(folder, entry.object, FALSE, nullptr, &failure.error)) {
            error = file.name + ": " + failure.Message("cannot add the file");
            return false;
        }
    }
    GObjectRef<GFile> target{g_file_new_for_path(path.c_str())};
    GObjectRef<GFileOutputStream> out{
        g_file_replace(target.object, nullptr, FALSE, G_FILE_CREATE_NONE, nullptr, &failure.error)};
    if (!out.object) {
        error = path.string() + ": " + failure.Message("cannot be created");
        return false;
    }
    if (!gcab_cabinet_write_simple(cabinet.object, G_OUTPUT_STREAM(out.object), nullptr, nullptr,
                                   nullptr, &failure.error) ||
        !g_output_stream_close(G_OUTPUT_STREAM(out.object), nullptr, &failure.error)) {
        error = path.string() + ": " + failure.Message("cannot be written");
        return false;
    }
    return true;
}

} // namespace installer
