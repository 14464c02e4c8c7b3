#pragma once
// Forward declarations for record headers: declare the JSON binding without pulling in the JSON layer.
//     bool json_read(qm::json::Reader&, qm::json::Value&, Part&);
//     void json_write(qm::json::Writer&, const Part&);
namespace qm::json {
class Value;
class Cursor;
class Writer;
struct Reader;
}  // namespace qm::json
