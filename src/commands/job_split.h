// How a /launch pass shares the URLs still missing among its Wget jobs.
#ifndef NORVEX_COMMANDS_JOB_SPLIT_H_
#define NORVEX_COMMANDS_JOB_SPLIT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// The host of a URL line, lower-cased, without user and port; empty for a
/// line that names none.
std::string HostOfLine(std::string_view line);
/// The name Wget would save a URL line's file under, folded so that two
/// names one file system may take for the same compare equal; for a line
/// that is no URL, the line itself.
std::string FileKeyOfLine(std::string_view line);

/// Splits the lines among at most `jobs` jobs: the indices of each job's
/// lines in their order, no job empty. Lines of one host go to at most
/// `per_host` jobs, and lines of one file name (FileKeyOfLine), the same
/// line twice included, always to one; within that the jobs get about as
/// many lines each. Empty lines go nowhere.
std::vector<std::vector<size_t>> SplitAmongJobs(const std::vector<std::string>& lines, int jobs, int per_host);

#endif  // NORVEX_COMMANDS_JOB_SPLIT_H_
