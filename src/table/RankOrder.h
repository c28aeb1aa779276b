#pragma once

#include <QtGlobal>
#include <cstddef>
#include <vector>

// The order of rows sorted on their ranks, field by field, rows of one key in the order they
// were added. rowRanks holds k ranks per row, row after row; order receives the row numbers.
void SortRowsByRanks(const std::vector<quint32>& rowRanks, std::size_t k, std::vector<int>& order);
