/*
 * Turns job bytes into a list of tokens and offers views of that list. ReadJob moves one index
 * through the job, cutting text runs up to the next escape and sizing each command by its letter,
 * its length field or its closing tilde. Raster data goes through UnpackLine on the way. OfKind
 * and MotionTrace then work on the finished list and keep its order.
 */
#include "support/job_tokens.h"

namespace lumeric::test {
namespace {

constexpr char ESC = 0x1B;

// High byte first: 0x10 0x9A is 4250. The casts keep bytes from 0x80 up from being sign-extended.
// The caller checks that both bytes exist.
uint16_t Word(const std::string& s, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) | static_cast<uint8_t>(s[at + 1]));
}

// Parameter bytes of the fixed-size escape commands.
int FixedParams(char letter) {
  // ReadJob handles 'l', 'c' and 't' before it asks here, as their sizes vary. With 0 an unknown
  // escape takes two bytes, and reading goes on right after its letter.
  switch (letter) {
    case 'm': return 4;   // X, Y
    case 'r': return 1;   // scan step
    case 's': return 1;   // pen rate
    case 'v': return 1;   // speed in 250ths
    case 'Q': return 2;   // speed in hundredths of a percent
    case 'p': return 1;   // power
    case 'a': return 1;   // switch
    case 'T': return 16;  // gray powers
    case 'b': return 2;   // page number; its set-up text follows as text
    case 'U': return 6;   // "PUPU\r\n"
    default: return 0;    // 'e' and anything unknown
  }
}

}  // namespace

std::optional<std::vector<uint8_t>> UnpackLine(const std::vector<uint8_t>& packed) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < packed.size()) {
    const uint8_t b = packed[i++];
    if (b & 0x80) {
      const size_t k = b & 0x7F;
      // A copy packet of no bytes (0x80) or one that runs past the end is malformed.
      if (k == 0 || i + k > packed.size()) return std::nullopt;
      out.insert(out.end(), packed.begin() + static_cast<long>(i), packed.begin() + static_cast<long>(i + k));
      i += k;
    } else {
      // For example 05 41 82 42 43 unpacks to five bytes 41, then 42 43. Counts below 4, or a
      // count with no byte after it, are refused.
      if (b < 4 || i >= packed.size()) return std::nullopt;
      out.insert(out.end(), b, packed[i++]);
    }
  }
  return out;
}

std::vector<JobToken> ReadJob(const std::string& job) {
  std::vector<JobToken> out;
  size_t i = 0;
  // Starts at the escape itself and uses a fresh token, so fields already read from the broken
  // command are dropped.
  auto rest = [&]() {
    JobToken t;
    t.bytes = job.substr(i);
    out.push_back(t);
    i = job.size();
  };
  while (i < job.size()) {
    if (job[i] != ESC) {
      size_t j = job.find(ESC, i);
      if (j == std::string::npos) j = job.size();
      JobToken t;
      t.bytes = job.substr(i, j - i);
      out.push_back(t);
      i = j;
      continue;
    }
    if (i + 1 >= job.size()) {
      rest();
      break;
    }
    const char letter = job[i + 1];
    JobToken t;
    t.letter = letter;
    if (letter == 'l') {
      if (i + 12 > job.size()) {
        rest();
        break;
      }
      t.kind = JobToken::kRasterLine;
      t.length = Word(job, i + 2);
      t.x = Word(job, i + 4);
      t.y = Word(job, i + 6);
      t.one = static_cast<uint8_t>(job[i + 8]);
      t.direction = job[i + 9];
      t.count = Word(job, i + 10);
      // A length of 20 means 12 packed bytes and a record of 24. Lengths below 8 count as no data,
      // which keeps the subtraction from wrapping.
      const size_t m = t.length >= 8 ? t.length - 8u : 0u;
      if (i + 12 + m > job.size()) {
        rest();
        break;
      }
      t.packed.assign(job.begin() + static_cast<long>(i + 12), job.begin() + static_cast<long>(i + 12 + m));
      // Malformed data does not stop the reading: the next command is found from the length field
      // alone.
      t.data = UnpackLine(t.packed);
      i += 12 + m;
    } else if (letter == 'c' || letter == 't') {
      const size_t end = job.find('~', i + 2);
      if (end == std::string::npos) {
        rest();
        break;
      }
      t.kind = JobToken::kEscape;
      t.bytes = job.substr(i + 2, end - i - 2);
      i = end + 1;
    } else {
      const size_t n = static_cast<size_t>(FixedParams(letter));
      if (i + 2 + n > job.size()) {
        rest();
        break;
      }
      t.kind = letter == 'm' ? JobToken::kMove : JobToken::kEscape;
      t.bytes = job.substr(i + 2, n);
      if (letter == 'm') {
        t.x = Word(job, i + 2);
        t.y = Word(job, i + 4);
      }
      i += 2 + n;
    }
    out.push_back(t);
  }
  return out;
}

std::vector<JobToken> OfKind(const std::vector<JobToken>& tokens, JobToken::Kind kind) {
  std::vector<JobToken> out;
  for (const auto& t : tokens)
    if (t.kind == kind) out.push_back(t);
  return out;
}

std::vector<std::string> MotionTrace(const std::vector<JobToken>& tokens) {
  std::vector<std::string> out;
  for (const auto& t : tokens) {
    switch (t.kind) {
      case JobToken::kMove:
        out.push_back("m " + std::to_string(t.x) + "," + std::to_string(t.y));
        break;
      case JobToken::kRasterLine:
        out.push_back("l " + std::to_string(t.x) + "," + std::to_string(t.y) + " " + t.direction + " " +
                      std::to_string(t.count));
        break;
      case JobToken::kText:
        // Adding 1 to k, not subtracting it from the size, keeps empty text from wrapping. A pair
        // split by an escape is not found.
        for (size_t k = 0; k + 1 < t.bytes.size(); ++k) {
          if (t.bytes[k] == 'P' && (t.bytes[k + 1] == 'U' || t.bytes[k + 1] == 'D')) {
            out.push_back(t.bytes.substr(k, 2));
            ++k;
          }
        }
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace lumeric::test
