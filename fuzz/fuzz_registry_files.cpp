// The registry files as the start-up reads them: the pairing file bridges.ini
// and the registry bridges.20, written to a scratch folder from the input.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

#include "discovery/bridgeregistry.h"
#include "discovery/pairingfile.h"

namespace {
void put(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(data);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir folder;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QDir dir(folder.path());
    put(dir.filePath(PairingFile::fileName()), input);
    put(dir.filePath(BridgeRegistry::fileName()), input);

    PairingFile pairing;
    const bool pairingRead = pairing.load(folder.path()).isEmpty();
    const QList<PairingRecord> records = pairing.records();
    if (records.size() > PairingFile::MaxRecords) __builtin_trap();
    if (!pairingRead && !records.value(0).ip.isEmpty()) __builtin_trap();
    for (const PairingRecord& r : records) (void)BridgeRegistry::isClientKey(r.clientKey);
    (void)pairing.count();

    BridgeRegistry registry;
    if (registry.load(folder.path()).isEmpty()) {
        for (const QString& serial : registry.serials()) {
            (void)registry.lastIp(serial);
            // a stored client key is only ever handed out when it is one
            const QString key = registry.clientKeyFor(registry.lastIp(serial),
                                                      registry.userName(serial));
            if (!key.isEmpty() && !BridgeRegistry::isClientKey(key)) __builtin_trap();
        }
        (void)registry.keyForAddress(QStringLiteral("127.0.0.1"));
    } else if (!registry.serials().isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
