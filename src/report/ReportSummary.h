#pragma once

#include "recon/SearchCounts.h"

#include <QDate>
#include <QDateTime>
#include <QString>

class Workspace;

// What a report says of the search its rows came from.
struct ReportSummary {
    QDate desde;
    QDate hasta;
    QString sucursal; // the branch identifier the server was asked for
    QString servidor; // host:port
    QDateTime searchedAt;
    SearchCounts counts;
    int branchCount = 0;
};

// The last search of the workspace.
ReportSummary SummaryOf(const Workspace& ws);
