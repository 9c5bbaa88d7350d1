// A patch damaged on its way to the user: every single-byte change of a container made by the
// maker, in the header, the body and the trailer, either still applies exactly or fails with
// the installed folder exactly as it was.
#include <cstring>
#include <filesystem>
#include <map>

#include "container/container.h"
#include "engine/apply_run.h"
#include "maker/encoder/version_encoder.h"
#include "maker/planning/folder_patch.h"
#include "maker/writers/container_writer.h"
#include "state/engine_state.h"
#include "support/recording_front_end.h"
#include "support/script_fixture.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string kStub = "MZ\x90\x00 pretend program bytes that come before the container";

Tree ReadTree(const std::string& root) {
  Tree tree;
  if (!fs::exists(root)) return tree;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
    tree[fs::relative(e.path(), root).generic_string() + (e.is_directory() ? "/" : "")] =
        e.is_regular_file() ? ReadFile(e.path().string()) : "";
  return tree;
}

class DamagedPatch : public FaultFreeTest {
 protected:
  ScratchFolder scratch;
  ScopedRecordingFrontEnd recorder;
  Tree v1, v2;
  std::string script;

  void SetUp() override {
    FaultFreeTest::SetUp();
    v1 = {{"app.exe", Pattern(20000, 1)},
          {"lib/core.dll", Pattern(3000, 2)},
          {"old.txt", "only in the old version"}};
    v2 = v1;
    v2["app.exe"] = Edited(v1["app.exe"], 331, 3);
    v2["lib/core.dll"] = Edited(v1["lib/core.dll"], 97, 1);
    v2.erase("old.txt");
    v2["lib/new.txt"] = "new in the new version";
    WriteTree(scratch / "v1", v1);
    WriteTree(scratch / "v2", v2);
    FolderPatchOptions options;
    options.oldFolders = {scratch / "v1"};
    options.newFolder = scratch / "v2";
    options.encoder = EncodeVersionDelta;
    std::vector<FolderPatchEntry> entries;
    std::string error;
    ASSERT_TRUE(BuildFolderPatch(options, &script, &entries, &error)) << error;
  }

  void TearDown() override {
    ClosePatchContainer();
    FaultFreeTest::TearDown();
  }

  // The outcome of running `program` as the patch program on a fresh copy of v1: "" when it
  // either applied exactly or failed leaving v1 exactly as it was, else what went wrong.
  std::string Outcome(const std::string& program) {
    const std::string target = scratch / "target";
    fs::remove_all(target);
    WriteTree(target, v1);
    const Tree before = ReadTree(target);
    WriteFile(scratch / "Patchname.exe", program);
    std::strcpy(ProgramPath, (scratch / "Patchname.exe").c_str());
    ResetEngineState();
    TargetFolder = target;
    recorder->answers.clear();
    MessageNumber r = OpenPatchContainer();
    const bool opened = r == 0;
    if (opened) r = ApplyRun();
    ClosePatchContainer();
    Tree after = ReadTree(target);
    if (r != 0) {
      const std::string d = Differences(before, after);
      return d.empty() ? "" : "failed with " + std::to_string(r) + " and changed:" + d;
    }
    Tree backup;
    for (auto it = after.begin(); it != after.end();) {
      if (it->first.rfind("BACKUP/", 0) == 0) {
        if (it->first != "BACKUP/") backup[it->first.substr(7)] = it->second;
        it = after.erase(it);
      } else {
        ++it;
      }
    }
    Tree expected = v2;
    expected["lib/"] = "";
    Tree expectedBackup = v1;
    expectedBackup["lib/"] = "";
    const std::string d = Differences(expected, after) + Differences(expectedBackup, WithoutRunRecords(backup));
    return d.empty() ? "" : "reported success with differences:" + d;
  }
};

TEST_F(DamagedPatch, EverySingleByteChangeAppliesExactlyOrChangesNothing) {
  for (BodyCodec codec : {BodyCodec::kDeflate, BodyCodec::kLzma2, BodyCodec::kStored}) {
    SCOPED_TRACE(BodyCodecName(codec));
    const bool deflate = codec != BodyCodec::kStored;
    ContainerContents contents;
    contents.description = "notes";
    contents.script = script;
    contents.codec = codec;
    contents.lzma2Always = codec == BodyCodec::kLzma2;
    std::vector<std::uint8_t> built;
    std::string error;
    BodyCodec made;
    ASSERT_TRUE(BuildContainer(contents, &built, &error, nullptr, &made)) << error;
    ASSERT_EQ(codec, made);
    const std::string container(built.begin(), built.end());
    ASSERT_EQ("", Outcome(kStub + container)) << "the intact patch";

    // Every position of the header and the trailer; of a stored body, which is large, every
    // 7th. Each byte gets its lowest and its highest bit changed.
    const std::size_t bodyEnd = container.size() - kContainerTrailerSize;
    for (std::size_t at = 0; at < container.size();
         at += (at >= kContainerHeaderSize && at < bodyEnd && !deflate) ? 7 : 1) {
      for (std::uint8_t bit : {0x01, 0x80}) {
        std::string damaged = container;
        damaged[at] = static_cast<char>(damaged[at] ^ bit);
        const std::string outcome = Outcome(kStub + damaged);
        ASSERT_EQ("", outcome) << "byte " << at << " of " << container.size() << " changed by "
                               << int{bit};
      }
    }
  }
}

}  // namespace
