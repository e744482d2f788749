// Both PNG decoders against PNG files of every kind, against damaged
// files, and the picture size bound. The toolkit's own loader is compared
// with them in the window's adapter tests.
#include "imaging/png_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/png_variants.h"

namespace tb {
namespace {

using testing::PngChunkCrc;
using testing::PngVariants;

using Decoder = Result<RgbImage> (*)(std::span<const uint8_t>);
// The tests loop over this table, so both decoders must meet the same expectations. The name
// appears in failure messages.
const struct {
  const char* name;
  Decoder decode;
} kDecoders[] = {{"libpng", DecodePngWithLibpng}, {"stb_image", DecodePngWithStb}};

// The span does not own its bytes: the string must outlive it and stay unchanged.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A PNG file as its chunks, to damage and put back together.
struct Chunk {
  // Length and checksum are not kept. Join works them out again, so changed data still gives a
  // well-formed chunk unless badCrc is set.
  std::string type, data;
  bool badCrc = false;
};

std::vector<Chunk> Chunks(const std::string& png) {
  std::vector<Chunk> out;
  // Starts after the 8-byte signature. Besides its data a chunk has 12 bytes: length, type and
  // checksum, 4 each. An IHDR with 13 data bytes thus ends at 8 + 25 = 33, which is where the "cut
  // after the header" case cuts.
  for (size_t at = 8; at + 12 <= png.size();) {
    const auto* p = reinterpret_cast<const uint8_t*>(png.data() + at);
    const size_t length = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
    out.push_back({png.substr(at + 4, 4), png.substr(at + 8, length)});
    at += length + 12;
  }
  return out;
}

std::string Join(const std::vector<Chunk>& chunks) {
  std::string out = "\x89PNG\r\n\x1a\n";
  auto be32 = [&](uint32_t v) {
    // PNG stores numbers with the high byte first, so the shift runs from 24 down to 0.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(uint8_t(v >> shift)));
  };
  for (const auto& c : chunks) {
    be32(uint32_t(c.data.size()));
    out += c.type + c.data;
    // The checksum covers type and data but not the length. Flipping one bit of the right value is
    // certain to make it wrong.
    be32(PngChunkCrc(c.type + c.data) ^ (c.badCrc ? 1u : 0u));
  }
  return out;
}

TEST(PngDecode, EveryKindOfFileGivesTheToolkitsColours) {
  for (const auto& v : PngVariants())
    for (const auto& d : kDecoders) {
      SCOPED_TRACE(std::string(v.name) + " with " + d.name);
      auto got = d.decode(Bytes(v.bytes));
      // ASSERT rather than EXPECT, because the lines below read a value that a failed result does
      // not have.
      ASSERT_TRUE(got) << to_string(got.failure());
      EXPECT_EQ(got.value().width, v.colours.width);
      EXPECT_EQ(got.value().height, v.colours.height);
      EXPECT_EQ(got.value().rgb, v.colours.rgb);
    }
}

TEST(PngDecode, DamagedFilesAreRefusedByBoth) {
  const std::string good = PngVariants().front().bytes;  // RGB, 8 bits, 13 x 7
  const auto chunks = Chunks(good);
  ASSERT_EQ(chunks.front().type, "IHDR");
  auto with = [&](auto change) {
    // Each case damages its own copy, so changes do not add up from one case to the next.
    auto c = chunks;
    change(c);
    return Join(c);
  };
  // The offset counts within the IHDR data: width at 0 to 3, height at 4 to 7, then bit depth,
  // colour type, compression, filter and interlace. Join renews the checksum, so the decoder has
  // to refuse the value itself.
  auto headerByte = [&](size_t at, char value) {
    return with([&](std::vector<Chunk>& c) { c[0].data[at] = value; });
  };
  auto typeIndex = [&](const char* type) {
    for (size_t i = 0; i < chunks.size(); ++i)
      if (chunks[i].type == type) return i;
    return chunks.size();
  };
  const size_t idat = typeIndex("IDAT");
  // The index depends on the order of the variants. The check below stops the test if the file
  // picked has no palette, as the palette cases would then damage nothing.
  const std::string palette = PngVariants()[11].bytes;  // palette8
  ASSERT_NE(palette.find("PLTE"), std::string::npos);

  // Cutting 12 bytes removes just the end chunk; cutting 20 also takes 8 bytes of the chunk before
  // it. The case with changed image data gets a fresh checksum, so the damage has to be found in
  // the compressed stream.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"no bytes", ""},
      {"the signature alone", good.substr(0, 8)},
      {"not a PNG", "BM" + good.substr(2)},
      {"cut after the header", good.substr(0, 33)},
      {"cut in the image data", good.substr(0, good.size() - 20)},
      {"no end chunk", good.substr(0, good.size() - 12)},
      {"image data with a bad CRC", with([&](std::vector<Chunk>& c) { c[idat].badCrc = true; })},
      {"header with a bad CRC", with([&](std::vector<Chunk>& c) { c[0].badCrc = true; })},
      {"image data changed", with([&](std::vector<Chunk>& c) { c[idat].data[5] ^= 0x40; })},
      {"no image data", with([&](std::vector<Chunk>& c) { c.erase(c.begin() + long(idat)); })},
      {"an unknown critical chunk", with([&](std::vector<Chunk>& c) {
         // A capital first letter marks a chunk as critical: a decoder that does not know it may
         // not skip it.
         c.insert(c.begin() + 1, {"ABCD", "xyz"});
       })},
      {"a chunk before the header", with([&](std::vector<Chunk>& c) {
         c.insert(c.begin(), {"tEXt", "a\0b"});
       })},
      {"zero width", headerByte(3, 0)},
      {"RGB at 4 bits", headerByte(8, 4)},
      {"colour type 5", headerByte(9, 5)},
      {"an unknown filter method", headerByte(11, 1)},
      {"an unknown interlace method", headerByte(12, 2)},
      {"a palette picture without a palette",
       [&] {
         auto c = Chunks(palette);
         std::erase_if(c, [](const Chunk& k) { return k.type == "PLTE"; });
         return Join(c);
       }()},
      {"two palettes",
       [&] {
         auto c = Chunks(palette);
         for (size_t i = 0; i < c.size(); ++i)
           if (c[i].type == "PLTE") {
             c.insert(c.begin() + long(i), c[i]);
             // The insertion moves the original palette to the next index. Without the break the
             // loop would meet it again and insert copies without end.
             break;
           }
         return Join(c);
       }()},
      {"wider than the bound", testing::RgbPng(kMaxImageSide + 1, 1)},
      {"higher than the bound", testing::RgbPng(1, kMaxImageSide + 1)},
  };
  for (const auto& c : cases)
    for (const auto& d : kDecoders) {
      auto got = d.decode(Bytes(c.bytes));
      EXPECT_FALSE(got) << c.what << " decoded by " << d.name;
      if (!got) {
        // Every kind of damage gives the same error from both decoders, so callers see no
        // difference between them.
        EXPECT_EQ(got.error(), Error::BadValue) << c.what << " with " << d.name;
      }
    }
}

TEST(PngDecode, WhatLibpngOnlyWarnsOfChangesNothing) {
  const auto v = PngVariants().front();
  const auto chunks = Chunks(v.bytes);
  // The bound is inclusive: this width decodes, while one pixel more is refused in the test above.
  const std::string wide = testing::RgbPng(kMaxImageSide, 2);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"an ancillary chunk with a bad CRC",
       [&] {
         auto c = chunks;
         // The explicit length of 7 keeps the zero byte that ends the keyword; without it the
         // string would stop at "Title". The small first letter marks the chunk as ancillary, so a
         // bad checksum costs just the chunk and not the picture.
         c.insert(c.begin() + 1, {"tEXt", std::string("Title\0x", 7), true});
         return Join(c);
       }()},
      {"a private ancillary chunk",
       [&] {
         auto c = chunks;
         // Inserted before the last chunk, because IEND must stay at the end.
         c.insert(c.end() - 1, {"prVt", "\x01\x02"});
         return Join(c);
       }()},
      {"bytes after the end", v.bytes + "trailing bytes"},
  };
  for (const auto& c : cases)
    for (const auto& d : kDecoders) {
      auto got = d.decode(Bytes(c.bytes));
      ASSERT_TRUE(got) << c.what << " with " << d.name << ": " << to_string(got.failure());
      EXPECT_EQ(got.value().rgb, v.colours.rgb) << c.what << " with " << d.name;
    }
  for (const auto& d : kDecoders) {
    auto got = d.decode(Bytes(wide));
    ASSERT_TRUE(got) << "a picture at the bound with " << d.name;
    EXPECT_EQ(got.value().width, kMaxImageSide);
  }
}

}  // namespace
}  // namespace tb
