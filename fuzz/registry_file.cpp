// A registry export file: it parses or raises ZelmaError naming the line, and a parsed
// registry answers every lookup the connection setup makes.
#include "FuzzSupport.h"
#include "platform/Registry.h"
#include "seams/Error.h"

// The optional is declared outside the try so the parsed registry outlives it; after a parse error
// it stays empty and the run ends there.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<Registry> registry;
    try {
        registry = Registry::fromExport(FuzzBytes(data, size), QStringLiteral("fuzz.reg"));
    } catch (const ZelmaError& e) {
        FUZZ_CHECK(e.message().contains(QStringLiteral("fuzz.reg")));
        return 0;
    }
    const QString top = QStringLiteral("SOFTWARE\\Microsip\\Conexiones");
    const auto conexiones = registry->openKey(top);
    // An export without this key is a valid outcome, with nothing more to check.
    if (!conexiones)
        return 0;
    for (const QString& name : conexiones->subkeyNames()) {
        // A name listed by subkeyNames must open again once joined to its parent path.
        const auto key = registry->openKey(top + u'\\' + name);
        FUZZ_CHECK(key.has_value());
        (void)key->path();
        for (const QString& value :
             {QStringLiteral("Protocolo"), QStringLiteral("Nombre del servidor"),
              QStringLiteral("Directorio de datos")}) {
            (void)key->valueExists(value);
            (void)key->readString(value);
            // Only readInteger may raise ZelmaError without failing the run; the catch sits inside
            // the loop, so the remaining values are still tried.
            try {
                (void)key->readInteger(value);
            } catch (const ZelmaError& e) {
                FUZZ_CHECK(!e.message().isEmpty());
            }
        }
    }
    return 0;
}
