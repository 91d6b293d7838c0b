#pragma once

#include <cstdint>

#include "platform/file_handle.h"
#include "state/brand_result.h"
#include "state/listed_comment.h"

// What the walks do with one listed archive, whatever kind of run this
// is: brand it, check it (--dry-run), strip it (--strip) or look at what it
// carries (--list). The serial walk and the parallel one call the same
// steps; only the showing of lines and the counts stay on the thread that
// shows.

struct AreaComment;
struct ArchiveFacts;
struct BrandWork;

// Whether the walk passes an archive of the listed time by as marked
// without opening it: never with /R, --strip or --list.
bool PassedByAsMarked(uint16_t time);

// The step for one archive in the given work bytes, which no other call
// uses meanwhile: path, an entry of directory (its listing's), is opened
// there. With --list, listed (which must then be given) is what
// it carries; a result other than Branded is the line a run gives.
// Otherwise the result of BrandArchiveIn or, in a dry run, CheckArchiveIn,
// where a strip's success reads Stripped. With --report, facts (which
// must then be given) gets what the report tells of the archive: its
// file's facts looked up by path before and after the step, and the end
// record's comment length before and after. area is the archive's area
// (--areas; nullptr: the run's comment): the archive gets its comment, or
// AreaRefused without being opened when it has none that can be used.
BrandResult StepArchive(BrandWork* work, DirectoryHandle directory, const char* path, int64_t size,
                        uint16_t date, uint16_t time, uint8_t attributes, ListedComment* listed,
                        ArchiveFacts* facts, const AreaComment* area);

// Shows the step's line and counts it, on the thread that shows: the
// list line (ShowListedLine) for an archive listed, else the result line
// (ReportResultBecause, with the reason the log names or nullptr), a
// branded or stripped archive counted in BrandedCount and
// BrandedKilobytes with a progress count without /V; with --report, then
// its object in the report. An area's comment goes to the log first,
// before its first archive's line (ShowAreaComment).
void ShowArchiveStep(BrandResult result, const char* path, int64_t size,
                     const ListedComment* listed, const ArchiveFacts* facts, AreaComment* area,
                     const char* reason);
