/*
 * Tests how a cancelled run's unfinished files are recognised and picked for removal.
 * is_partial_file_name judges a bare name. partial_files_to_remove combines that with a
 * FolderSnapshot taken before the run and the run's finished outputs, so a file is returned only
 * when it is new, looks unfinished and is not finished. engine_written_paths pulls file paths out
 * of engine output lines; passing those paths as a fourth argument also removes side files made
 * under the same stem. Each test takes the snapshot before writing the run's files, because
 * anything already in it counts as the user's.
 */
#include "media/partial_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "media_env.h"

namespace kivo::media {
namespace {

using namespace kivo::test;

// The true cases cover the part, ytdl, fragment and temp suffixes, and a format id such as f137 or
// fhls-720p between stem and extension. The false half shows that a format id needs a stem before
// it, an extension after it, no space, and a digit somewhere (final, f). It also shows that temp
// must be a whole dot-separated word, as temperature shows.
TEST(PartialFiles, NamesTheEngineGivesUnfinishedFiles) {
  struct Case {
    const char* name;
    bool partial;
  };
  const Case cases[] = {
      {"취소할 영상.mp4.part", true},
      {"clip.f137.mp4.part", true},
      {"clip.mp4.ytdl", true},
      {"clip.mp4.part-Frag12", true},
      {"clip.mp4.part-Frag12.part", true},
      {"clip.temp.mp4", true},
      {"clip.mp4.temp", true},
      {"clip.f137.mp4", true},
      {"clip.f140.m4a", true},
      {"clip.fhls-720p.mp4", true},
      {"clip.fdash_v1.webm", true},
      // Finished files and names that only look alike.
      {"clip.mp4", false},
      {"clip.ko.vtt", false},
      {"clip.webp", false},
      {"Take.final.mp4", false},
      {"clip.f.mp4", false},
      {"clip.f13 7.mp4", false},
      {"clip.f137.", false},
      {".f137.mp4", false},
      {"f137.mp4", false},
      {"part", false},
      {"clip.parts", false},
      {"clip.mp4.part.mp4", false},
      {"clip.temperature.mp4", false},
      {".temp.mp4", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_partial_file_name(c.name), c.partial) << c.name;
}

// The old partial-looking names were in the snapshot, so they stay. kept.f1.mp4 matches the
// format-id pattern but is listed as finished, so it stays. clip.ko.vtt and first.mp4 are new but
// not partial-looking.
TEST(PartialFiles, OnlyThoseTheRunMadeAndDidNotFinish) {
  TempDir dir;
  for (const char* had : {"예전 영상.mp4.part", "old.f137.mp4", "notes.txt"})
    write_file(dir / had, "x");
  const auto before = FolderSnapshot::take(dir.path());
  for (const char* made :
       {"clip.mp4.part", "clip.f137.mp4", "clip.f140.m4a.part", "clip.mp4.ytdl",
        "clip.mp4.part-Frag3", "clip.temp.mp4", "clip.ko.vtt", "first.mp4", "kept.f1.mp4"})
    write_file(dir / made, "x");
  // A directory and a symlink with partial-looking names must not be returned, since only regular
  // files count.
  fs::create_directory(dir / "folder.part");
  fs::create_symlink(dir / "notes.txt", dir / "link.part");
  const std::vector<fs::path> finished{dir / "first.mp4", dir / "kept.f1.mp4"};

  auto removed = partial_files_to_remove(dir.path(), before, finished);
  std::vector<std::string> names;
  for (const auto& p : removed) names.push_back(p.filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"clip.f137.mp4", "clip.f140.m4a.part", "clip.mp4.part",
                                      "clip.mp4.part-Frag3", "clip.mp4.ytdl", "clip.temp.mp4"}));
  // A folder that cannot be listed yields an empty list rather than an error.
  EXPECT_TRUE(partial_files_to_remove(dir / "missing", before, finished).empty());
}

// The path is kept exactly as printed, including full-width quotes and spaces. Only the text after
// the first "to: " is taken, so "a to: b.jpg" survives whole. A quoted Merger target loses only
// its outer quotes, and an unclosed quote or empty destination gives nothing.
TEST(PartialFiles, FilesTheEngineSaysItWrites) {
  struct Case {
    const char* line;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"[download] Destination: 영상 ＂1＂.f137.mp4", {"영상 ＂1＂.f137.mp4"}},
      {"[ExtractAudio] Destination: clip.mp3", {"clip.mp3"}},
      {"[SplitChapters] Chapter 001; Destination: clip - 001 시작 [id].mp4",
       {"clip - 001 시작 [id].mp4"}},
      {"[info] Writing video thumbnail 0 to: clip.webp", {"clip.webp"}},
      {"[info] Writing video thumbnail to: a to: b.jpg", {"a to: b.jpg"}},
      {"[info] Writing video subtitles to: clip.ko.vtt", {"clip.ko.vtt"}},
      {"[info] Writing '%(filepath)s' to: /tmp/trelq-fp-1-2.txt", {"/tmp/trelq-fp-1-2.txt"}},
      {"[Merger] Merging formats into \"clip \"b\".mp4\"", {"clip \"b\".mp4"}},
      {"[ThumbnailsConvertor] Converting thumbnail \"clip.webp\" to jpg", {"clip.webp"}},
      // Lines that name no file of the job's making.
      {"[download]  42.5% of ~ 120.35MiB at 2.31MiB/s ETA 00:31", {}},
      {"[download] clip.mp4 has already been downloaded", {}},
      {"[info] clip: Downloading 1 format(s): 18", {}},
      {"[Merger] Merging formats into \"unclosed", {}},
      {"[download] Destination: ", {}},
      {"Destination: clip.mp4", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(engine_written_paths(c.line), c.paths) << c.line;
}

// A cancelled job's side files: what the engine named, and what it made of them under the same
// stem, when they are new and not finished.
TEST(PartialFiles, SideFilesTheEngineWroteForTheJob) {
  TempDir dir;
  TempDir other;
  for (const char* had : {"clip.backup.jpg", "clip.ko.vtt.old"}) write_file(dir / had, "x");
  const auto before = FolderSnapshot::take(dir.path());
  for (const char* made : {"clip.jpg", "clip.ko.srt", "clip.en.vtt", "clip.mp3", "clip.webm",
                           "clipper.jpg", "other.jpg", "done.mp4", "done.ko.srt", "noext"})
    write_file(dir / made, "x");
  // clip.webp was never created, yet its stem still brings in clip.jpg, clip.mp3 and clip.webm.
  // clipper.jpg shares only a prefix, other.jpg is named in another folder, and clip.backup.jpg
  // was in the snapshot, so all three stay.
  const std::vector<fs::path> written{dir / "clip.webp",   dir / "clip.ko.vtt",
                                      dir / "clip.en.vtt", dir / "done.ko.vtt",
                                      dir / "noext",       other / "other.jpg"};
  const std::vector<fs::path> finished{dir / "done.mp4"};

  std::vector<std::string> names;
  for (const auto& p : partial_files_to_remove(dir.path(), before, finished, written))
    names.push_back(p.filename().string());
  std::sort(names.begin(), names.end());
  // "done.ko.srt" belongs to the finished "done.mp4" of an earlier item and stays with it.
  EXPECT_EQ(names, (std::vector<std::string>{"clip.en.vtt", "clip.jpg", "clip.ko.srt", "clip.mp3",
                                             "clip.webm", "noext"}));
}

}  // namespace
}  // namespace kivo::media
