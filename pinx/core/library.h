// The translation library's principal object: the session (one per
// process, bound to the thread that opened it), the table store, the
// process-wide settings and the engine. Every exported call maps onto one
// member; results are the codes of result.h, and nothing throws out.
#pragma once
#include "engine.h"
#include "host.h"
#include "result.h"
#include "settings.h"
#include "streams.h"
#include "table_store.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace pinx {

struct TranslateRequest {
    enum class Source { StringA, StringW, File };
    uint32_t options = 0;
    Source source = Source::StringW;
    const char* inputA = nullptr;          // StringA
    const char16_t* inputW = nullptr;      // StringW, NUL-terminated, used in place
    std::u16string_view inputPath;         // File
    std::u16string_view outputPath;        // File
    bool wideOutput = true;
    bool wantPositionMap = false;          // string calls
    Progress progress;
};

class Library {
public:
    explicit Library(Host& host) : host_(host), engine_(store_, settings_) {}
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    Result init();
    Result close();
    int32_t abort();

    Result loadTable(std::u16string_view path, int32_t* handle);
    // Loads table text (already decoded) as if read from `path`.
    Result loadTableText(std::u16string_view text, std::u16string_view path, int32_t* handle);
    Result selectTable(int32_t handle);
    Result unloadTable(int32_t handle);
    Result clearTables();
    Result addExceptions(int32_t handle);
    Result clearExceptions();

    Result translate(const TranslateRequest& request);

    // The result of the last string translation, valid until the next
    // translation or close: wide (NUL included) or narrow (NUL included).
    const std::u16string& wideResult() const { return out_.wideResult(); }
    const std::string& narrowResult() const { return narrowResult_; }
    // One entry per input character when the last string call asked for it.
    const std::vector<int32_t>& positionMap() const { return out_.positionMap(); }

    // For diagnostics and tests.
    const TableStore& store() const { return store_; }
    const Settings& settings() const { return settings_; }
    const TableError& lastTableError() const { return tableError_; }

private:
    class Call;
    Result checkCaller() const;
    Result loadBuiltinTables();
    Result load(std::u16string_view text, std::u16string_view path, bool builtin, RuleTable** dest);
    Result translateLocked(const TranslateRequest& request);
    void teardown();

    Host& host_;
    TableStore store_;
    Settings settings_;
    Engine engine_;
    InputStream in_;
    OutputStream out_;
    std::string narrowResult_;
    TableError tableError_;

    std::mutex lock_;                  // held for the whole of every call of the owner thread
    std::atomic<bool> open_{false};
    std::atomic<uint32_t> owner_{0};
    std::atomic<bool> busy_{false};    // a call of the owner thread is running
    std::atomic<int> abort_{0};
    int32_t nextHandle_ = 1;           // never reset within a process
};

} // namespace pinx
