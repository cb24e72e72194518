// The read-text flags: one bit per byte of the script buffer (position p is
// bit p % 8, least significant first, of byte p / 8), kept in
// e.walker.read_flags and in the file "kidoku.dat" (the raw bit array, no
// header) of the save folder. The array holds script length / 8 bytes; the
// positions of the last incomplete byte are never recorded. It is absent
// until kidokuskip creates it; the statement walker marks every position it
// executes.
#pragma once
#include <cstdint>
#include <string>

namespace tvl {

struct Engine;

constexpr char kReadFlagsFile[] = "kidoku.dat";

// The file's name as the game files see it: in the save folder when one is set.
std::string ReadFlagsFileName(const Engine& e);

// kidokuskip: makes the array for the current script, all unread, and loads
// the file over it (at most the array's size). Positions already marked in
// an array of the same size (the same script loaded again) stay marked.
void CreateReadFlags(Engine& e);
// Writes the file when the array exists; false when it could not be written.
bool WriteReadFlags(Engine& e);

bool IsRead(const Engine& e, int64_t pos);
void MarkRead(Engine& e, int64_t pos);

// Writes the file at exit.
void InitReadFlagsSubsystem(Engine& e);

}  // namespace tvl
