#pragma once
// The application's table and shared-memory descriptors as table transfer fills
// them; the table-description writer copies them byte for byte into a part, so
// their layout is part of the wire format.

#include <cstdint>

struct VELQOR_ItabFieldDescriptor {
  unsigned char isBox;
  signed char type;  // TARQ type code of the field
  unsigned short decimals;
  unsigned fieldSize;  // bytes
  unsigned offset;     // within a table row
  int columnPosition;  // 0-based column or parameter; negative: filled with an initial value
};
static_assert(sizeof(VELQOR_ItabFieldDescriptor) == 16);

struct VELQOR_ShmDescriptor {
  int shmId;
  int reserved1;
  void* shmPtr;
  std::uint64_t shmOffset;
  std::uint64_t shmSize;
  int shmInstanceId;
  int reserved2;
};
static_assert(sizeof(VELQOR_ShmDescriptor) == 40);

struct VELQOR_ItabDescriptor {
  unsigned lsize;
  unsigned bsize;
  std::uint64_t initial_bref;
  std::uint64_t initial_sref;
  std::uint64_t initial_xsref;
  const VELQOR_ItabFieldDescriptor* fields;
  unsigned short fcnt;
  unsigned char reserved[6];
};
static_assert(sizeof(VELQOR_ItabDescriptor) == 48);

// The table transfer's descriptor has the same bytes.
using PlxItabDescriptor_v0_0 = VELQOR_ItabDescriptor;
