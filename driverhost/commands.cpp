// Executing one command of the server against the driver's entry points: each
// argument is taken from where the command's description says it travels.
#include <array>
#include <cstring>
#include <utility>

#include "host.h"
#include "zel/codes.h"
#include "zel/common/hosted_commands.h"
#include "zel/common/slot.h"

namespace zel::host {
namespace {

namespace H = hosted;

void ZEL_STDCALL hostKeyCallback(void* user, void* keyData, int third) { g_host.onKey(user, keyData, third); }
int ZEL_STDCALL hostNotifyCallback(void* context, int code, int value) { return g_host.onNotify(context, code, value); }

// The data or aux area as the command's flag allows.
uint8_t* area(H::Flag flag, uint8_t* bytes, uint16_t set)
{
    return flag == H::Flag::None || set ? bytes : nullptr;
}

// Per carrier: the entry point's argument (of type P) from the block.
template <class Carrier> struct Unpack;

template <auto Field, uint32_t Mask> struct Unpack<H::In<Field, Mask>> {
    template <class P> static P get(Host&, DriverShare& b) { return P(uint32_t(b.request.*Field) & Mask); }
};
template <auto Field, H::When W> struct Unpack<H::Out<Field, W>> {
    template <class P> static P get(Host&, DriverShare& b) { return &(b.request.*Field); }
};
template <auto Field, H::When W> struct Unpack<H::InOut<Field, W>> : Unpack<H::Out<Field, W>> {};
template <int32_t Value> struct Unpack<H::Fixed<Value>> {
    template <class P> static P get(Host&, DriverShare&) { return Value; }
};
template <H::Flag F> struct Unpack<H::TextIn<F>> {
    template <class P> static P get(Host&, DriverShare& b) { return reinterpret_cast<P>(area(F, b.data, b.request.hasData)); }
};
template <auto LengthField> struct Unpack<H::AnsiTextIn<LengthField>> {
    // The text must end inside the block, whatever length the request says.
    template <class P> static P get(Host&, DriverShare& b)
    {
        b.data[CHANNEL_DATA_SIZE - 1] = 0;
        return reinterpret_cast<P>(b.data);
    }
};
template <bool InAux, H::Flag F, size_t Limit> struct Unpack<H::BytesIn<InAux, F, Limit>> {
    template <class P> static P get(Host&, DriverShare& b)
    {
        return reinterpret_cast<P>(InAux ? area(F, b.aux, b.request.hasAux) : area(F, b.data, b.request.hasData));
    }
};
template <class Record, H::Flag F> struct Unpack<H::RecordOut<Record, F>> {
    template <class P> static P get(Host&, DriverShare& b) { return reinterpret_cast<P>(area(F, b.data, b.request.hasData)); }
};
template <H::Flag F> struct Unpack<H::TextOut<F>> : Unpack<H::TextIn<F>> {};
template <> struct Unpack<H::ValuesOut> {
    template <class P> static P get(Host&, DriverShare& b) { return reinterpret_cast<P>(b.data); }
};
template <auto CountField, H::Flag F> struct Unpack<H::CountedOut<CountField, F>> : Unpack<H::TextIn<F>> {};
template <size_t Limit> struct Unpack<H::BytesInOut<Limit>> : Unpack<H::ValuesOut> {};
template <> struct Unpack<H::KeyCallbackIn> {
    // The server's callback is its own address: keep it for the key events.
    template <class P> static P get(Host& h, DriverShare& b)
    {
        h.savedKeyCallback = b.request.callback.low;
        return hostKeyCallback;
    }
};
template <> struct Unpack<H::NotifyCallbackIn> {
    template <class P> static P get(Host&, DriverShare&) { return hostNotifyCallback; }
};
template <> struct Unpack<H::ContextIn> {
    template <class P> static P get(Host&, DriverShare& b) { return fromSlot<void*>(b.request.context); }
};

template <class C, size_t... I> int run(Host& h, DriverShare& b, std::index_sequence<I...>)
{
    using Carriers = typename C::Arguments;
    using Parameters = typename C::Parameters;
    int result = h.entry<typename C::Function>(C::entry)(
        Unpack<std::tuple_element_t<I, Carriers>>::template get<std::tuple_element_t<I, Parameters>>(h, b)...);
    return C::rules.resultUnused ? 0 : result;
}

struct Runner {
    EntryPoint entry;
    int (*run)(Host& h, DriverShare& b);
};

template <class C> int runCommand(Host& h, DriverShare& b)
{
    return run<C>(h, b, std::make_index_sequence<std::tuple_size_v<typename C::Arguments>>());
}

// Indexed by request code; codes without a command have no runner.
template <class... C> constexpr std::array<Runner, REQUEST_CODE_COUNT> runners(std::tuple<C...>*)
{
    std::array<Runner, REQUEST_CODE_COUNT> table{};
    ((table[size_t(C::code)] = Runner{C::entry, &runCommand<C>}), ...);
    return table;
}

constexpr std::array<Runner, REQUEST_CODE_COUNT> RUNNERS = runners(static_cast<H::Commands*>(nullptr));

} // namespace

int Host::execute()
{
    RequestHeader& r = block().request;
    if (r.code < 0 || r.code >= REQUEST_CODE_COUNT || !RUNNERS[size_t(r.code)].run)
        return RESULT_BAD_REQUEST;
    const Runner& runner = RUNNERS[size_t(r.code)];
    if (!has(runner.entry))
        return RESULT_BAD_REQUEST;
    bool control = r.code == REQ_SYND_CONTROL || r.code == REQ_BRLD_CONTROL;
    if (control && r.value == DRIVER_CONTROL_CONFIGURE)
        return executeConfigure(runner.entry);
    int result = runner.run(*this, block());
    // What the key events need to know later.
    if (r.code == REQ_OPEN_BRAILLE && result == RESULT_OK)
        rememberOpenedUnit(r.context.low, r.unit);
    if (r.code == REQ_QUERY_STRIP && result == RESULT_OK && r.hasData)
        rememberStrip(r.unit, r.strip, *reinterpret_cast<const StripInfo*>(block().data));
    return result;
}

int Host::executeConfigure(EntryPoint control)
{
    RequestHeader& r = block().request;
    // Commands that arrive while the dialog runs overwrite the request: keep
    // what we need of this one first.
    uint32_t context = r.context.low;
    r.result = 0;
    // The server has its answer, so the block is free for the commands that
    // arrive during the dialog: release it once, now.
    ReleaseSemaphore(semaphore_.get(), 1, nullptr);
    ReplyMessage(0);
    executing_ = false;
    flushHeldCallbacks();
    int change = entry<SyndControlFn>(control)(DRIVER_CONTROL_CONFIGURE);
    DriverShare& b = block();
    b.callbackContext = toSlot(context);
    b.callbackValue = toSlot(change);
    b.callbackData = {};
    HWND server = fromSlot<HWND>(b.callbackWindow);
    SendMessageW(server, WM_DRIVER_NOTIFY, 0, 0);
    return 0;
}

} // namespace zel::host
