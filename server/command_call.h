// One command as the server calls it: the arguments a wrapper passes (with
// the sizes a hosted call needs), how each becomes the entry point's argument
// in process, and how it is packed into and read back from the shared block
// of a driver host, all from the command's description.
#pragma once
#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>
#include <utility>

#include "zel/common/hosted_commands.h"
#include "zel/common/slot.h"
#include "zel/driver_share.h"

namespace zel::server {

// Bytes a caller hands in, or a buffer it hands out.
struct Bytes {
    const void* data;
    size_t size;
};
struct Buffer {
    void* data;
    size_t size;
};
// `count` items of `itemSize` bytes, 0 for a count below 1.
constexpr size_t sizeOf(int count, size_t itemSize)
{
    return count > 0 ? std::min<size_t>(size_t(count), CHANNEL_DATA_SIZE) * itemSize : 0;
}
// A speech text: `length` units, or up to its terminator when 0.
struct Text {
    const WChar* text;
    int length;
};
// A text buffer of `capacity` units.
struct TextBuffer {
    WChar* text;
    int capacity;
};
// Entries whose count the driver reports, each `itemSize` bytes.
struct CountedBuffer {
    void* data;
    size_t itemSize;
};
// One int32 per value.
struct Values {
    int* values;
    int count;
};

// Per carrier: the wrapper's argument type (Arg), the entry point's argument
// in process (direct), the hosted side (fits, pack, and readBack once the
// host has answered).
template <class Carrier> struct Pack;

struct NothingBack {
    template <class A> static void readBack(const A&, const DriverShare&, bool) {}
};
struct AlwaysFits {
    template <class A> static bool fits(const A&) { return true; }
};


inline void setFlag(hosted::Flag flag, uint16_t& field, bool given)
{
    if (flag == hosted::Flag::Always || (flag == hosted::Flag::IfGiven && given))
        field = 1;
}

template <auto Field, uint32_t Mask> struct Pack<hosted::In<Field, Mask>> : NothingBack, AlwaysFits {
    using Arg = int;
    template <class P> static P direct(int a) { return P(uint32_t(a) & Mask); }
    static void pack(int a, DriverShare& b) { b.request.*Field = int32_t(uint32_t(a) & Mask); }
};

template <auto Field, hosted::When W> struct Pack<hosted::Out<Field, W>> : AlwaysFits {
    using Arg = int*;
    template <class P> static P direct(int* a) { return a; }
    static void pack(int*, DriverShare&) {}
    static void readBack(int* a, const DriverShare& b, bool succeeded)
    {
        if (a && (W == hosted::When::Answered || succeeded))
            *a = b.request.*Field;
    }
};

template <auto Field, hosted::When W> struct Pack<hosted::InOut<Field, W>> : Pack<hosted::Out<Field, W>> {
    static void pack(int* a, DriverShare& b) { b.request.*Field = a ? *a : 0; }
};

template <int32_t Value> struct Pack<hosted::Fixed<Value>> : NothingBack, AlwaysFits {
    using Arg = int;
    template <class P> static P direct(int) { return Value; }
    static void pack(int, DriverShare&) {}
};

template <hosted::Flag F> struct Pack<hosted::TextIn<F>> : NothingBack {
    using Arg = Text;
    template <class P> static P direct(const Text& a) { return a.text; }
    // Units to copy: the length given, or up to and including the terminator.
    static size_t units(const Text& a)
    {
        if (!a.text)
            return 0;
        if (a.length > 0)
            return size_t(a.length);
        size_t n = 0;
        while (n <= CHANNEL_DATA_UNITS && a.text[n])
            ++n;
        return n + 1;
    }
    static bool fits(const Text& a) { return units(a) <= CHANNEL_DATA_UNITS; }
    static void pack(const Text& a, DriverShare& b)
    {
        setFlag(F, b.request.hasData, a.text != nullptr);
        if (a.text)
            memcpy(b.data, a.text, units(a) * sizeof(WChar));
    }
};

template <auto LengthField> struct Pack<hosted::AnsiTextIn<LengthField>> : NothingBack, AlwaysFits {
    using Arg = const char*;
    template <class P> static P direct(const char* a) { return a; }
    static void pack(const char* a, DriverShare& b)
    {
        size_t size = std::min(strlen(a) + 1, CHANNEL_DATA_SIZE);
        b.request.*LengthField = int32_t(size);
        memcpy(b.data, a, size);
        b.request.hasData = 1;
    }
};

template <bool InAux, hosted::Flag F, size_t Limit> struct Pack<hosted::BytesIn<InAux, F, Limit>> : NothingBack, AlwaysFits {
    using Arg = Bytes;
    template <class P> static P direct(const Bytes& a) { return static_cast<P>(a.data); }
    static void pack(const Bytes& a, DriverShare& b)
    {
        bool given = a.data && a.size > 0;
        setFlag(F, InAux ? b.request.hasAux : b.request.hasData, given);
        if (given)
            memcpy(InAux ? b.aux : b.data, a.data, std::min(a.size, Limit));
    }
};

template <class Record, hosted::Flag F> struct Pack<hosted::RecordOut<Record, F>> : AlwaysFits {
    using Arg = Record*;
    template <class P> static P direct(Record* a) { return a; }
    static void pack(Record* a, DriverShare& b)
    {
        memset(b.data, 0, sizeof(Record));
        setFlag(F, b.request.hasData, a != nullptr);
    }
    static void readBack(Record* a, const DriverShare& b, bool succeeded)
    {
        if (a && succeeded)
            memcpy(a, b.data, sizeof(Record));
    }
};

template <hosted::Flag F> struct Pack<hosted::TextOut<F>> : AlwaysFits {
    using Arg = TextBuffer;
    template <class P> static P direct(const TextBuffer& a) { return a.text; }
    static void pack(const TextBuffer& a, DriverShare& b) { setFlag(F, b.request.hasData, a.text != nullptr); }
    // Up to the driver's terminator, within the caller's capacity.
    static void readBack(const TextBuffer& a, const DriverShare& b, bool succeeded)
    {
        if (!succeeded || !a.text || a.capacity <= 0)
            return;
        const auto* text = reinterpret_cast<const WChar*>(b.data);
        size_t n = 0;
        size_t limit = std::min<size_t>(size_t(a.capacity) - 1, CHANNEL_DATA_UNITS - 1);
        while (n < limit && text[n])
            ++n;
        memcpy(a.text, text, n * sizeof(WChar));
        a.text[n] = 0;
    }
};

template <> struct Pack<hosted::ValuesOut> : AlwaysFits {
    using Arg = Values;
    static constexpr int MAX_VALUES = int(CHANNEL_AUX_SIZE / sizeof(int32_t));
    template <class P> static P direct(const Values& a) { return a.values; }
    static void pack(const Values&, DriverShare&) {}
    static void readBack(const Values& a, const DriverShare& b, bool succeeded)
    {
        if (succeeded && a.values && a.count > 0)
            memcpy(a.values, b.data, size_t(std::min(a.count, MAX_VALUES)) * sizeof(int32_t));
    }
};

template <auto CountField, hosted::Flag F> struct Pack<hosted::CountedOut<CountField, F>> : AlwaysFits {
    using Arg = CountedBuffer;
    template <class P> static P direct(const CountedBuffer& a) { return a.data; }
    static void pack(const CountedBuffer& a, DriverShare& b) { setFlag(F, b.request.hasData, a.data != nullptr); }
    static void readBack(const CountedBuffer& a, const DriverShare& b, bool succeeded)
    {
        int n = b.request.*CountField;
        if (succeeded && a.data && n > 0)
            memcpy(a.data, b.data, std::min(size_t(n) * a.itemSize, CHANNEL_DATA_SIZE));
    }
};

template <size_t Limit> struct Pack<hosted::BytesInOut<Limit>> : AlwaysFits {
    using Arg = Buffer;
    template <class P> static P direct(const Buffer& a) { return a.data; }
    static void pack(const Buffer& a, DriverShare& b)
    {
        if (a.data && a.size > 0)
            memcpy(b.data, a.data, std::min(a.size, Limit));
    }
    static void readBack(const Buffer& a, const DriverShare& b, bool succeeded)
    {
        if (succeeded && a.data && a.size > 0)
            memcpy(a.data, b.data, std::min(a.size, Limit));
    }
};

template <> struct Pack<hosted::KeyCallbackIn> : NothingBack, AlwaysFits {
    using Arg = KeyCallback;
    template <class P> static P direct(KeyCallback a) { return a; }
    static void pack(KeyCallback a, DriverShare& b) { b.request.callback = toSlot(a); }
};

template <> struct Pack<hosted::NotifyCallbackIn> : NothingBack, AlwaysFits {
    using Arg = NotifyCallback;
    template <class P> static P direct(NotifyCallback a) { return a; }
    static void pack(NotifyCallback, DriverShare&) {}
};

template <> struct Pack<hosted::ContextIn> : NothingBack, AlwaysFits {
    using Arg = void*;
    template <class P> static P direct(void* a) { return a; }
    static void pack(void* a, DriverShare& b) { b.request.context = toSlot(a); }
};

// The wrapper's arguments of command C.
template <class Tuple> struct ArgsOf;
template <class... Carriers> struct ArgsOf<std::tuple<Carriers...>> {
    using type = std::tuple<typename Pack<Carriers>::Arg...>;
};
template <class C> using CallArgs = typename ArgsOf<typename C::Arguments>::type;

// The entry point of C called in process with the call's arguments.
template <class C, size_t... I>
int callDirect(void* entry, const CallArgs<C>& args, std::index_sequence<I...>)
{
    using Carriers = typename C::Arguments;
    using Parameters = typename C::Parameters;
    auto function = reinterpret_cast<typename C::Function>(entry);
    return function(Pack<std::tuple_element_t<I, Carriers>>::template direct<std::tuple_element_t<I, Parameters>>(
        std::get<I>(args))...);
}

template <class C> int callDirect(void* entry, const CallArgs<C>& args)
{
    return callDirect<C>(entry, args, std::make_index_sequence<std::tuple_size_v<CallArgs<C>>>());
}

// Packing and reading back every argument of C.
template <class C, size_t... I> bool fitsHosted([[maybe_unused]] const CallArgs<C>& args, std::index_sequence<I...>)
{
    return (Pack<std::tuple_element_t<I, typename C::Arguments>>::fits(std::get<I>(args)) && ...);
}
template <class C, size_t... I>
void packHosted([[maybe_unused]] const CallArgs<C>& args, [[maybe_unused]] DriverShare& b, std::index_sequence<I...>)
{
    (Pack<std::tuple_element_t<I, typename C::Arguments>>::pack(std::get<I>(args), b), ...);
}
template <class C, size_t... I>
void readBackHosted([[maybe_unused]] const CallArgs<C>& args, [[maybe_unused]] const DriverShare& b,
                    [[maybe_unused]] bool succeeded, std::index_sequence<I...>)
{
    (Pack<std::tuple_element_t<I, typename C::Arguments>>::readBack(std::get<I>(args), b, succeeded), ...);
}

// What a hosted command needs of the link that carries it.
class HostCommandPort {
public:
    // Waits for the host's block and clears the request header.
    virtual DriverShare& begin(int code) = 0;
    // The host's answer, or `failedResult` when it hung or crashed.
    virtual int send(int failedResult) = 0;
    // The block after an answer; null when the host failed.
    virtual const DriverShare* answered() const = 0;

protected:
    ~HostCommandPort() = default;
};

// One command with its arguments, which either link can run.
class Invocation {
public:
    virtual int direct(const std::array<void*, ENTRY_POINT_COUNT>& entries) const = 0;
    virtual int hosted(HostCommandPort& port) const = 0;

protected:
    ~Invocation() = default;
};

template <class C> class CommandInvocation final : public Invocation {
public:
    template <class... A> explicit CommandInvocation(A&&... arguments) : args_{std::forward<A>(arguments)...} {}

    int direct(const std::array<void*, ENTRY_POINT_COUNT>& entries) const override
    {
        return callDirect<C>(entries[size_t(C::entry)], args_);
    }

    int hosted(HostCommandPort& port) const override
    {
        constexpr auto all = std::make_index_sequence<std::tuple_size_v<CallArgs<C>>>();
        if (!fitsHosted<C>(args_, all))
            return RESULT_NOT_SUPPORTED;
        packHosted<C>(args_, port.begin(C::code), all);
        int result = port.send(C::rules.failed);
        // Nothing comes back from a host that failed (whose block may be gone).
        if (const DriverShare* b = port.answered())
            readBackHosted<C>(args_, *b, result == RESULT_OK, all);
        return result;
    }

private:
    CallArgs<C> args_;
};

} // namespace zel::server
