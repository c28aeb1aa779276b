// A table stream from the server into the real server-document table: every fault ends in
// the "Error al recibir los datos" box with the table closed, never in a crash, and the table
// is left open or closed with its displays resumed.
#include "FedConversation.h"
#include "recon/ComparisonTables.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PinFuzzLocale();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FedConversation fed(data, size);
    ServerConversation& link = fed.link;
    const RecordingUserInterface& ui = fed.ui;
    const std::unique_ptr<MemTable> serverTable = MakeServerTable();
    serverTable->open();
    link.ReceiveTable(*serverTable);
    FUZZ_CHECK(!serverTable->isEditing());
    FUZZ_CHECK(!serverTable->controlsDisabled());
    if (!serverTable->isOpen())
        FUZZ_CHECK(serverTable->recordCount() == 0);
    for (const RecordingUserInterface::Box& box : ui.boxes)
        FUZZ_CHECK(box.caption == u"Error al recibir los datos" ||
                   box.caption == u"Error de conexión");
    // The rows that arrived can be indexed and searched as the comparison does.
    if (serverTable->isOpen() && serverTable->recordCount() > 0) {
        serverTable->setIndexFieldNames(kIndexFields);
        serverTable->first();
        while (!serverTable->eof())
            serverTable->next();
    }
    return 0;
}
