#pragma once

#include "state/comment_text.h"

// The parts of the ZIP format this program reads and writes. Every number
// in an archive is little-endian.

// Every structure begins with "PK" and two bytes that name it.
constexpr int SignatureSize = 4;
struct ZipSignature {
  unsigned char Bytes[SignatureSize];
};
constexpr ZipSignature MakeZipSignature(unsigned char third, unsigned char fourth) {
  return {{0x50, 0x4B, third, fourth}};
}
constexpr ZipSignature LocalHeaderSignature = MakeZipSignature(0x03, 0x04);
constexpr ZipSignature CentralHeaderSignature = MakeZipSignature(0x01, 0x02);
constexpr ZipSignature EndRecordSignature = MakeZipSignature(0x05, 0x06);
constexpr ZipSignature Zip64EndRecordSignature = MakeZipSignature(0x06, 0x06);
constexpr ZipSignature Zip64LocatorSignature = MakeZipSignature(0x06, 0x07);
constexpr ZipSignature DataDescriptorSignature = MakeZipSignature(0x07, 0x08);
// Every signature above: bytes that begin with any of them may be archive
// data that a reader takes.
constexpr ZipSignature StructureSignatures[] = {
    LocalHeaderSignature,    CentralHeaderSignature, EndRecordSignature,
    Zip64EndRecordSignature, Zip64LocatorSignature,  DataDescriptorSignature,
};

// End record: signature 4, disks 2+2, entries 2+2, directory size 4 and
// offset 4, comment length 2, then the comment.
constexpr int EndRecordSize = 22;
constexpr int DirectorySizeField = 12;
constexpr int DirectoryOffsetField = 16;
constexpr int CommentLengthField = 20;

// A Zip64 archive keeps its end locator (signature 4, disk 4, offset 8,
// disks 4) right before the end record.
constexpr int Zip64LocatorSize = 20;

// The fixed part of a central directory header, the least a directory of
// one entry takes.
constexpr int CentralHeaderSize = 46;

// The block size of the backward search for the end record (/B), both ends
// included, and its default.
constexpr int SmallestBufstep = 256;
constexpr int LargestBufstep = 12288;
constexpr int DefaultBufstep = 2048;

// The searched tail is held in one buffer of 24 KiB. Its image ends
// TailMargin bytes short of the buffer's end once the new comment is put
// behind the record, so a comment of L bytes leaves TailRoom - L bytes of
// tail image. Even the longest comment leaves room for one block of the
// largest size, so every search reads at least one block.
constexpr int BlockBufferSize = 24 * 1024;  // 24576
constexpr int TailMargin = 16;
constexpr int TailRoom = BlockBufferSize - TailMargin;       // 24560
static_assert(TailRoom - CommentCapacity > LargestBufstep);  // 16368 > 12288

// --reach full: the search image is the longest end record and comment
// there can be (a comment of 65,535 bytes), up to the end of the file, in
// a buffer of its own with room for the new comment behind the record.
constexpr int LongestOldComment = 65535;
constexpr int FullReachSpan = EndRecordSize + LongestOldComment;  // 65557
constexpr int WideBufferSize = FullReachSpan + CommentCapacity + TailMargin;
// The longest tail from the end record on that any search takes, as a
// journal entry keeps it.
constexpr int LongestTailImage = FullReachSpan;
static_assert(LongestTailImage > BlockBufferSize);
