/*
 * Packs connection and transaction settings into the tagged byte strings that the Firebird client
 * library takes. Each block opens with its version byte, and connection items follow as tag,
 * length and value.
 */
#include "db/ParameterBlocks.h"

#include "platform/AnsiCodePage.h"
#include "seams/Error.h"

#include <ibase.h>

namespace {

// "NONE" becomes six bytes: the tag, 4 and the four letters.
void appendText(QByteArray& block, char tag, const QString& value) {
    if (value.isEmpty())
        return;
    const QByteArray bytes = ToAnsi(value);
    // The limit counts converted bytes, not characters, because the length must fit in one byte.
    if (bytes.size() > 255)
        throw ZelmaError(QStringLiteral("Parámetro de conexión demasiado largo"));
    block.append(tag);
    block.append(static_cast<char>(bytes.size()));
    block.append(bytes);
}

// Numeric items are four bytes, least significant first.
void appendNumber(QByteArray& block, char tag, int value) {
    // With value 3 the item is the tag, 4, 3, 0, 0, 0.
    block.append(tag);
    block.append(char(4));
    for (int shift = 0; shift < 32; shift += 8)
        block.append(static_cast<char>((value >> shift) & 0xFF));
}

} // namespace

QByteArray BuildConnectionBlock(const ConnectionParameters& parameters) {
    QByteArray block;
    block.append(static_cast<char>(isc_dpb_version1));
    appendText(block, isc_dpb_lc_ctype, parameters.characterSet);
    appendText(block, isc_dpb_user_name, parameters.userName);
    appendText(block, isc_dpb_password, parameters.password);
    appendText(block, isc_dpb_sql_role_name, parameters.roleName);
    appendNumber(block, isc_dpb_sql_dialect, parameters.sqlDialect);
    // An unset option adds no item, which differs from sending 0.
    if (parameters.forcedWrites)
        appendNumber(block, isc_dpb_force_write, *parameters.forcedWrites ? 1 : 0);
    return block;
}

// These items are bare tags without lengths; the version must stay first.
QByteArray BuildTransactionBlock() {
    QByteArray block;
    for (const int item : {isc_tpb_version3, isc_tpb_write, isc_tpb_nowait, isc_tpb_rec_version,
                           isc_tpb_read_committed})
        block.append(static_cast<char>(item));
    return block;
}
