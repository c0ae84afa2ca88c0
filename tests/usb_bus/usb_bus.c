/* A stand-in USB bus for tests: a kernel-mode driver that creates host
   controllers "\\.\HCD0" to "\\.\HCD9" and hubs "\\.\ZelHub0" to
   "\\.\ZelHub15" and answers the four hub controls from a topology kept in the
   registry, read again on every request, so a test can plug and unplug live.

   Key HKLM\Software\ZelTest\UsbBus:
     "HCD<n>"      REG_SZ  the root hub of controller n ("ZelHub0"); without it
                           the controller does not open
     "ZelHub<k>"   REG_SZ  the ports of hub k, comma-separated: "-" (empty),
                           "vvvv:pppp" (a device, hex ids), "vvvv:pppp>ZelHub<j>"
                           (an external hub); without it the hub does not open
     "FailNext"    REG_DWORD the next controls that fail (counted down) */
#include <ntddk.h>

#define HCD_COUNT 10
#define HUB_COUNT 16
#define MAX_TEXT 512

#define CONTROL_ROOT_HUB_NAME 0x220408   /* on a controller */
#define CONTROL_NODE_INFORMATION 0x220408 /* on a hub */
#define CONTROL_CONNECTION_INFORMATION 0x22040C
#define CONTROL_CONNECTION_NAME 0x220414

typedef struct {
    int isHub;
    int index;
} Extension;

static const WCHAR KEY_PATH[] = L"\\Registry\\Machine\\Software\\ZelTest\\UsbBus";

static HANDLE openTopology(void)
{
    UNICODE_STRING path;
    OBJECT_ATTRIBUTES attributes;
    HANDLE key = NULL;
    RtlInitUnicodeString(&path, KEY_PATH);
    InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ | KEY_SET_VALUE, &attributes)))
        return NULL;
    return key;
}

/* A value of the topology key: its data in `out` (at most `size` bytes), its length, or -1. */
static LONG readValue(const WCHAR* name, void* out, ULONG size)
{
    HANDLE key = openTopology();
    UNICODE_STRING valueName;
    UCHAR buffer[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + MAX_TEXT * 2];
    PKEY_VALUE_PARTIAL_INFORMATION info = (PKEY_VALUE_PARTIAL_INFORMATION)buffer;
    ULONG got = 0;
    LONG length = -1;
    if (!key)
        return -1;
    RtlInitUnicodeString(&valueName, name);
    if (NT_SUCCESS(ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, buffer, sizeof buffer, &got))) {
        length = info->DataLength < size ? (LONG)info->DataLength : (LONG)size;
        RtlCopyMemory(out, info->Data, (SIZE_T)length);
    }
    ZwClose(key);
    return length;
}

/* Takes one scripted failure when any is left. */
static int takeFailure(void)
{
    ULONG left = 0;
    HANDLE key;
    UNICODE_STRING valueName;
    if (readValue(L"FailNext", &left, sizeof left) != sizeof left || left == 0)
        return 0;
    --left;
    key = openTopology();
    if (key) {
        RtlInitUnicodeString(&valueName, L"FailNext");
        ZwSetValueKey(key, &valueName, 0, REG_DWORD, &left, sizeof left);
        ZwClose(key);
    }
    return 1;
}

static void numberedName(WCHAR* out, const WCHAR* prefix, int n)
{
    int i = 0;
    while (prefix[i]) {
        out[i] = prefix[i];
        ++i;
    }
    if (n >= 10)
        out[i++] = (WCHAR)(L'0' + n / 10);
    out[i++] = (WCHAR)(L'0' + n % 10);
    out[i] = 0;
}

/* A REG_SZ value as text (terminated), or 0 when missing. */
static int readText(const WCHAR* name, WCHAR* text)
{
    LONG n = readValue(name, text, (MAX_TEXT - 1) * sizeof(WCHAR));
    if (n < 0)
        return 0;
    text[n / sizeof(WCHAR)] = 0;
    return 1;
}

typedef struct {
    int present;       /* something is plugged in */
    USHORT vendor, product;
    WCHAR hub[32];     /* an external hub's name, or empty */
} Port;

static int hexDigit(WCHAR c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

static const WCHAR* readHex(const WCHAR* p, USHORT* value)
{
    int d;
    *value = 0;
    while ((d = hexDigit(*p)) >= 0) {
        *value = (USHORT)(*value * 16 + d);
        ++p;
    }
    return p;
}

/* The hub's port list: the number of ports, and port `wanted` (1-based) in *port. */
static int readPorts(int hub, int wanted, Port* port)
{
    WCHAR name[32], text[MAX_TEXT];
    const WCHAR* p = text;
    int count = 0;
    numberedName(name, L"ZelHub", hub);
    if (!readText(name, text))
        return -1;
    while (*p) {
        Port current;
        RtlZeroMemory(&current, sizeof current);
        ++count;
        while (*p == L' ')
            ++p;
        if (*p == L'-') {
            ++p;
        } else if (hexDigit(*p) >= 0) {
            current.present = 1;
            p = readHex(p, &current.vendor);
            if (*p == L':')
                p = readHex(p + 1, &current.product);
            if (*p == L'>') {
                int i = 0;
                ++p;
                while (*p && *p != L',' && i < 31)
                    current.hub[i++] = *p++;
                current.hub[i] = 0;
            }
        }
        while (*p && *p != L',')
            ++p;
        if (*p == L',')
            ++p;
        if (count == wanted && port)
            *port = current;
    }
    return count;
}

static NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

static int exists(const Extension* e)
{
    WCHAR name[32], text[MAX_TEXT];
    numberedName(name, e->isHub ? L"ZelHub" : L"HCD", e->index);
    return readText(name, text);
}

static void deviceNames(int i, Extension* e, WCHAR* deviceText, WCHAR* linkText)
{
    e->isHub = i >= HCD_COUNT;
    e->index = e->isHub ? i - HCD_COUNT : i;
    numberedName(deviceText, e->isHub ? L"\\Device\\ZelTestHub" : L"\\Device\\ZelTestHcd", e->index);
    numberedName(linkText, e->isHub ? L"\\DosDevices\\ZelHub" : L"\\DosDevices\\HCD", e->index);
}

/* Only the controllers and hubs of the topology have names to open them by
   (Wine does not refuse an open for its create request's status). "HCD0"
   keeps its name: every walk opens it first, which brings the others up to
   date. */
static void publishNames(void)
{
    int i;
    for (i = 0; i < HCD_COUNT + HUB_COUNT; ++i) {
        Extension e;
        WCHAR deviceText[48], linkText[48];
        UNICODE_STRING deviceName, linkName;
        deviceNames(i, &e, deviceText, linkText);
        RtlInitUnicodeString(&deviceName, deviceText);
        RtlInitUnicodeString(&linkName, linkText);
        if (exists(&e) || (!e.isHub && e.index == 0))
            IoCreateSymbolicLink(&linkName, &deviceName);
        else
            IoDeleteSymbolicLink(&linkName);
    }
}

static NTSTATUS NTAPI onCreateClose(PDEVICE_OBJECT device, PIRP irp)
{
    const Extension* e = (const Extension*)device->DeviceExtension;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MajorFunction == IRP_MJ_CREATE) {
        publishNames();
        if (!exists(e))
            return complete(irp, STATUS_NO_SUCH_DEVICE, 0);
    }
    return complete(irp, STATUS_SUCCESS, 0);
}

/* [header] then the name; the length in its field at `lengthAt`; as much as fits. */
static ULONG nameReply(UCHAR* out, ULONG size, ULONG lengthAt, const WCHAR* name)
{
    ULONG chars = 0, header = lengthAt + 4, actual, fits;
    while (name[chars])
        ++chars;
    actual = header + (chars + 1) * sizeof(WCHAR);
    RtlCopyMemory(out + lengthAt, &actual, 4);
    fits = actual < size ? actual : size;
    if (fits > header)
        RtlCopyMemory(out + header, name, fits - header);
    return fits;
}

static NTSTATUS NTAPI onControl(PDEVICE_OBJECT device, PIRP irp)
{
    const Extension* e = (const Extension*)device->DeviceExtension;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    ULONG inSize = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG outSize = stack->Parameters.DeviceIoControl.OutputBufferLength;
    UCHAR* buffer = (UCHAR*)irp->AssociatedIrp.SystemBuffer;
    ULONG portIndex = 0;
    Port port;
    int ports;

    if (takeFailure())
        return complete(irp, STATUS_UNSUCCESSFUL, 0);
    if (!e->isHub) {
        WCHAR name[32], root[MAX_TEXT];
        numberedName(name, L"HCD", e->index);
        if (code != CONTROL_ROOT_HUB_NAME || outSize < 6 || !readText(name, root))
            return complete(irp, STATUS_INVALID_PARAMETER, 0);
        return complete(irp, STATUS_SUCCESS, nameReply(buffer, outSize, 0, root));
    }
    if (code == CONTROL_NODE_INFORMATION) {
        if (outSize < 76)
            return complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
        ports = readPorts(e->index, 0, NULL);
        if (ports < 0)
            return complete(irp, STATUS_NO_SUCH_DEVICE, 0);
        RtlZeroMemory(buffer, 76);
        buffer[4] = 9 + 2;            /* descriptor length */
        buffer[5] = 0x29;             /* hub descriptor */
        buffer[6] = (UCHAR)ports;
        return complete(irp, STATUS_SUCCESS, 76);
    }
    if (inSize < 4)
        return complete(irp, STATUS_INVALID_PARAMETER, 0);
    RtlCopyMemory(&portIndex, buffer, 4);
    RtlZeroMemory(&port, sizeof port);
    ports = readPorts(e->index, (int)portIndex, &port);
    if (ports < 0 || portIndex < 1 || portIndex > (ULONG)ports)
        return complete(irp, STATUS_INVALID_PARAMETER, 0);
    if (code == CONTROL_CONNECTION_INFORMATION) {
        ULONG status = port.present ? 1 : 0;
        if (outSize < 35)
            return complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
        RtlZeroMemory(buffer + 4, 31);
        buffer[4] = 18;               /* device descriptor length */
        buffer[5] = 1;
        RtlCopyMemory(buffer + 12, &port.vendor, 2);
        RtlCopyMemory(buffer + 14, &port.product, 2);
        buffer[24] = port.hub[0] ? 1 : 0;
        RtlCopyMemory(buffer + 31, &status, 4);
        return complete(irp, STATUS_SUCCESS, 35);
    }
    if (code == CONTROL_CONNECTION_NAME) {
        if (outSize < 10 || !port.hub[0])
            return complete(irp, STATUS_INVALID_PARAMETER, 0);
        return complete(irp, STATUS_SUCCESS, nameReply(buffer, outSize, 4, port.hub));
    }
    return complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
}

static void NTAPI onUnload(PDRIVER_OBJECT driver)
{
    int i;
    WCHAR name[32];
    UNICODE_STRING link;
    for (i = 0; i < HCD_COUNT + HUB_COUNT; ++i) {
        numberedName(name, i < HCD_COUNT ? L"\\DosDevices\\HCD" : L"\\DosDevices\\ZelHub",
                     i < HCD_COUNT ? i : i - HCD_COUNT);
        RtlInitUnicodeString(&link, name);
        IoDeleteSymbolicLink(&link);
    }
    while (driver->DeviceObject)
        IoDeleteDevice(driver->DeviceObject);
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    int i;
    (void)registryPath;
    driver->MajorFunction[IRP_MJ_CREATE] = onCreateClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = onCreateClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = onControl;
    driver->DriverUnload = onUnload;
    for (i = 0; i < HCD_COUNT + HUB_COUNT; ++i) {
        Extension e;
        WCHAR deviceText[48], linkText[48];
        UNICODE_STRING deviceName;
        PDEVICE_OBJECT device;
        deviceNames(i, &e, deviceText, linkText);
        RtlInitUnicodeString(&deviceName, deviceText);
        if (NT_SUCCESS(IoCreateDevice(driver, sizeof(Extension), &deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE, &device)))
            *(Extension*)device->DeviceExtension = e;
    }
    publishNames();
    return STATUS_SUCCESS;
}
