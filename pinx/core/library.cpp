#include "library.h"

#include "builtin_tables.h"
#include "rule_table.h"
#include "table_settings.h"

#include <new>

namespace pinx {

// Guards one call of the owner thread: the lock keeps close() on another
// thread from freeing what the call uses, and the busy flag turns a call
// made from inside a running one (a progress callback) into a state error
// instead of a deadlock.
class Library::Call {
public:
    explicit Call(Library& lib) : lib_(lib)
    {
        result_ = lib.checkCaller();
        if (result_ != Result::Done)
            return;
        lock_ = std::unique_lock<std::mutex>(lib.lock_);
        if (!lib.open_.load()) {
            result_ = Result::NoSession;
            lock_.unlock();
            return;
        }
        lib.busy_.store(true);
    }
    ~Call()
    {
        if (lock_.owns_lock())
            lib_.busy_.store(false);
    }
    Result result() const { return result_; }

private:
    Library& lib_;
    std::unique_lock<std::mutex> lock_;
    Result result_;
};

Library::~Library()
{
    teardown();
}

Result Library::checkCaller() const
{
    if (!open_.load())
        return Result::NoSession;
    if (host_.currentThreadId() != owner_.load())
        return Result::State;
    if (busy_.load())
        return Result::State;
    return Result::Done;
}

Result Library::init()
{
    if (open_.load())
        return Result::State;
    std::lock_guard<std::mutex> guard(lock_);
    if (open_.load())
        return Result::State;
    try {
        teardown();
        Result r = loadBuiltinTables();
        if (r != Result::Done) {
            teardown();
            return r;
        }
    } catch (const std::bad_alloc&) {
        teardown();
        return Result::State;
    }
    settings_.indicatorMode = 1;
    engine_.resetSession();
    owner_.store(host_.currentThreadId());
    open_.store(true);
    return Result::Done;
}

Result Library::close()
{
    if (!open_.load())
        return Result::State;
    const bool owner = host_.currentThreadId() == owner_.load();
    if (owner && busy_.load())
        return Result::State;  // from inside a running call
    if (!owner)
        abort_.store(1);       // a running translation stops soon, then we may free
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_.load())
        return Result::State;
    teardown();
    open_.store(false);
    return Result::Done;
}

int32_t Library::abort()
{
    if (!open_.load())
        return abort_.load();
    abort_.store(1);
    return 1;
}

void Library::teardown()
{
    store_.clear();
    in_.close();
    out_.release();
    narrowResult_.clear();
    narrowResult_.shrink_to_fit();
}

Result Library::loadBuiltinTables()
{
    RuleTable* t = nullptr;
    Result r = load(BuiltinCommandTableText(), u"$CMD", true, &t);
    if (r != Result::Done)
        return r;
    store_.commands = t;
    r = load(BuiltinSettingsTableText(), u"$TBL", true, &t);
    if (r != Result::Done)
        return r;
    store_.settings = t;
    store_.commands->handle = 0;
    store_.settings->handle = 0;
    return Result::Done;
}

Result Library::load(std::u16string_view text, std::u16string_view path, bool builtin, RuleTable** dest)
{
    *dest = nullptr;
    // A file that happens to be named like a built-in table is an ordinary
    // table: it never replaces (and frees) the built-in one.
    if (RuleTable* old = store_.tables.findByPath(path, builtin))
        store_.remove(old, false);
    if (path.size() > kMaxTablePath)
        return Result::Table;
    auto table = std::make_unique<RuleTable>();
    table->handle = nextHandle_++;
    table->path = path;
    tableError_ = {};
    Result r = CompileTable(text, builtin, *table, &tableError_);
    if (r != Result::Done)
        return r;
    RuleTable* t = store_.tables.append(std::move(table));
    if (store_.settings)
        RunSettingLines(*t, *store_.settings, settings_);
    *dest = t;
    return Result::Done;
}

Result Library::loadTable(std::u16string_view path, int32_t* handle)
{
    Call call(*this);
    if (call.result() != Result::Done)
        return call.result();
    try {
        std::vector<uint8_t> bytes;
        if (!host_.readFile(path, bytes) || bytes.empty()) {
            store_.current = nullptr;
            return Result::Table;
        }
        std::u16string text;
        if (!DecodeTableText(bytes.data(), bytes.size(), text) || text.empty()) {
            tableError_ = {1, "invalid escape"};
            store_.current = nullptr;
            return Result::BadTable;
        }
        Result r = load(text, path, false, &store_.current);
        if (r == Result::Done && handle && store_.current)
            *handle = store_.current->handle;
        return r;
    } catch (const std::bad_alloc&) {
        store_.current = nullptr;
        return Result::State;
    }
}

Result Library::loadTableText(std::u16string_view text, std::u16string_view path, int32_t* handle)
{
    Call call(*this);
    if (call.result() != Result::Done)
        return call.result();
    try {
        Result r = load(text, path, false, &store_.current);
        if (r == Result::Done && handle && store_.current)
            *handle = store_.current->handle;
        return r;
    } catch (const std::bad_alloc&) {
        store_.current = nullptr;
        return Result::State;
    }
}

Result Library::selectTable(int32_t handle)
{
    Call call(*this);
    if (call.result() != Result::Done)
        return call.result();
    RuleTable* t = store_.tables.findByHandle(handle);
    if (!t)
        return Result::Table;
    RunSettingLines(*t, *store_.settings, settings_);
    store_.current = t;
    return Result::Done;
}

Result Library::unloadTable(int32_t handle)
{
    Call call(*this);
    if (call.result() != Result::Done)
        return call.result();
    RuleTable* t = store_.tables.findByHandle(handle);
    if (!t)
        return Result::Table;
    store_.remove(t, true);
    return Result::Done;
}

Result Library::clearTables()
{
    Call call(*this);
    if (call.result() != Result::Done)
        return call.result();
    store_.clear();
    try {
        return loadBuiltinTables();
    } catch (const std::bad_alloc&) {
        return Result::State;
    }
}

Result Library::addExceptions(int32_t handle)
{
    Call call(*this);
    if (call.result() != Result::Done)
        return call.result();
    if (!store_.tables.findByHandle(handle))
        return Result::Table;
    store_.exceptions.push_back(handle);
    return Result::Done;
}

Result Library::clearExceptions()
{
    Call call(*this);
    if (call.result() != Result::Done)
        return call.result();
    store_.exceptions.clear();
    return Result::Done;
}

Result Library::translate(const TranslateRequest& request)
{
    Call call(*this);
    if (call.result() != Result::Done)
        return call.result();
    try {
        return translateLocked(request);
    } catch (const std::bad_alloc&) {
        in_.close();
        out_.release();
        return Result::State;
    }
}

Result Library::translateLocked(const TranslateRequest& rq)
{
    if (!store_.current)
        return Result::Table;
    const bool back = rq.options & OPT_BACK_TRANSLATION;
    if (store_.current->backTranslation() != back)
        return Result::Table;
    EngineOptions eo;
    eo.backTranslation = back;
    eo.commandsOff = rq.options & OPT_COMMANDS_OFF;
    eo.capitalIndicators = rq.options & OPT_CAPITAL_INDICATORS;
    eo.keepLineBreaks = rq.options & OPT_KEEP_LINE_BREAKS;
    eo.dropUnmatched = rq.options & OPT_DROP_UNMATCHED;
    eo.exceptionsOn = !(rq.options & OPT_EXCEPTIONS_OFF);
    Progress progress = (rq.options & OPT_PROGRESS) ? rq.progress : Progress{};

    if (in_.isOpen())
        return Result::State;
    switch (rq.source) {
    case TranslateRequest::Source::File: {
        std::vector<uint8_t> bytes;
        if (!host_.readFile(rq.inputPath, bytes) || bytes.empty())
            return Result::InputFile;
        if (bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
            std::u16string text((bytes.size() - 2) / 2, u'\0');
            for (size_t k = 0; k < text.size(); ++k)
                text[k] = char16_t(bytes[2 + 2 * k] | (bytes[3 + 2 * k] << 8));
            in_.openOwned(std::move(text));
        } else {
            in_.openOwned(host_.ansiToWide({reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
        }
        break;
    }
    case TranslateRequest::Source::StringA:
        if (!rq.inputA)
            return Result::State;
        in_.openOwned(host_.ansiToWide(rq.inputA));
        break;
    case TranslateRequest::Source::StringW:
        if (!rq.inputW)
            return Result::State;
        in_.openBorrowed(std::u16string_view(rq.inputW));
        break;
    }

    if (out_.isOpen()) {
        in_.close();
        return Result::State;
    }
    narrowResult_.clear();
    if (rq.source == TranslateRequest::Source::File) {
        std::unique_ptr<OutputFile> file = host_.createFile(rq.outputPath);
        if (!file) {
            in_.close();
            return Result::Output;
        }
        out_.openFile(std::move(file), rq.wideOutput);
    } else {
        out_.openString(rq.wideOutput, in_.length(), rq.wantPositionMap);
    }

    abort_.store(0);
    engine_.translateAll(eo, in_, out_, progress, host_, abort_);
    in_.close();
    Result written = out_.close();
    if (rq.source != TranslateRequest::Source::File && !rq.wideOutput)
        narrowResult_ = out_.narrowResult();
    if (written != Result::Done)
        return written;
    return abort_.load() ? Result::Aborted : Result::Done;
}

} // namespace pinx
