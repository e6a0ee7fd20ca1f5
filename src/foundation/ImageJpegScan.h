// How far a JPEG's coded data reaches, found from the file's own bytes
// alone, so that every form of the decoding library judges a file alike.
#pragma once

#include <cstdint>

enum EJpegScan
{
  JSC_Unknown, // a coding the walk does not follow (progressive, arithmetic, several scans)
  JSC_Whole,   // every block of the picture is coded
  JSC_Short,   // the coded data stops, or breaks off, before the last block
};

// Walks the Huffman codes of a sequential file's one scan, block by block,
// without decoding a pixel. rows: of a short scan, the picture rows its
// whole rows of blocks cover.
int gfJpegScanReach(const uint8_t *data, int length, int *rows);
