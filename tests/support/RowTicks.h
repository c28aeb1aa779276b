#pragma once

#include <ostream>

// A comparison row's two tick boxes: sent from the branch (Sel) or asked of the server
// (SelSrv).
struct Ticks {
    bool sel;
    bool selSrv;
    friend bool operator==(Ticks a, Ticks b) { return a.sel == b.sel && a.selSrv == b.selSrv; }
};

inline std::ostream& operator<<(std::ostream& out, Ticks t) {
    return out << "(Sel " << t.sel << ", SelSrv " << t.selSrv << ')';
}
