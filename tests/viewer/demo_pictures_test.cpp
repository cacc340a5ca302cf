// The demonstration folder of the build: pictures of every kind that decode,
// in the folder and in subfolders, with 8.3 names.
#include "viewer/demo_pictures.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <vector>

#include "support/headless_run.h"
#include "viewer/picture_file.h"

namespace viewer {
namespace {

void collect(const std::string& dir, const std::string& prefix, std::vector<std::string>* files,
             int* subfolders) {
  DIR* handle = opendir(dir.c_str());
  ASSERT_NE(handle, nullptr) << dir;
  while (dirent* entry = readdir(handle)) {
    const std::string name = entry->d_name;
    if (name[0] == '.') continue;
    if (entry->d_type == DT_DIR) {
      ++*subfolders;
      collect(dir + "/" + name, prefix + name + "/", files, subfolders);
    } else {
      files->push_back(prefix + name);
    }
  }
  closedir(handle);
}

bool is_83_upper(const std::string& name) {
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) return false;
  for (char c : name) {
    if (std::islower(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

void expect_demo_folder(const std::string& root) {
  std::vector<std::string> files;
  int subfolders = 0;
  collect(root, "", &files, &subfolders);
  EXPECT_GE(subfolders, 1);
  struct Type {
    const char* ext;
    PictureKind kind;
    int files;
  };
  Type types[] = {{"JPG", PictureKind::kJpeg, 0}, {"MAG", PictureKind::kMag, 0}, {"Q4", PictureKind::kQ4, 0}};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string name = file.substr(file.rfind('/') + 1);
    EXPECT_TRUE(is_83_upper(name));
    Picture picture;
    const LoadResult result = load_picture_file(root + "/" + file, &picture);
    ASSERT_EQ(result.status, LoadStatus::kLoaded) << result.message;
    EXPECT_EQ(result.integrity, PictureIntegrity::kWhole) << result.message;
    const std::string ext = name.substr(name.find('.') + 1);
    Type* type =
        std::find_if(std::begin(types), std::end(types), [&](const Type& t) { return ext == t.ext; });
    ASSERT_NE(type, std::end(types));
    EXPECT_EQ(result.kind, type->kind);
    ++type->files;
    EXPECT_GT(picture.width_px, 0);
  }
  for (const Type& type : types) EXPECT_GE(type.files, 2) << type.ext;
}

TEST(DemoPictures, BuildsDemoFolderHoldsPicturesThatDecode) {
  expect_demo_folder(TOV_BINARY_DIR "/demo");
}

TEST(DemoPictures, WritingIntoAFreshFolderGivesTheSame) {
  tov_test::TempDir dir;
  std::string error;
  ASSERT_TRUE(write_demo_pictures(dir.path + "/demo", &error)) << error;
  expect_demo_folder(dir.path + "/demo");
}

}  // namespace
}  // namespace viewer
