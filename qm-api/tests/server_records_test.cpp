/*
 * Checks which server texts the API records read, which they refuse and with what message.
 * expect_reads runs a table of cases for one type, and values that matter are parsed and compared
 * around it. Records read from an object or from an array of their fields in order. The two forms
 * differ in what may be left out: some members that an object can omit must still have their place
 * in the array, others can be dropped from its end.
 */
#include <gtest/gtest.h>

#include "api/api_token.hpp"
#include "api/auth.hpp"
#include "api/batch_json.hpp"
#include "api/container_type.hpp"
#include "api/oidc.hpp"
#include "api/part_type.hpp"
#include "api/sensor_type.hpp"
#include "api/user.hpp"
#include "api/worker.hpp"
#include "json/record.hpp"

namespace qm::api {
namespace {

struct Case {
  const char* text;
  const char* error;  // a part of the expected error; nullptr: the text reads
};

// Give the type explicitly, as it cannot be deduced. ASSERT_FALSE leaves this helper at the first
// text wrongly accepted, so the later cases of that table do not run, but the calling test goes
// on.
template <class T>
void expect_reads(std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    auto r = json::from_text<T>(c.text);
    // nullptr and "" differ: an empty string is found in any message, so it demands a refusal
    // without fixing the reason.
    if (c.error) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_NE(r.error().message.find(c.error), std::string::npos) << c.text << " -> " << r.error().message;
    } else {
      EXPECT_TRUE(r) << c.text << " -> " << r.error().message;
    }
  }
}

TEST(PartTypeRecord, Reads) {
  auto plain = json::from_text<PartType>(R"({"id":3,"name":"Resistor","total":12})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, (PartType{3, "Resistor", 12, std::nullopt, {}}));
  // Null, an absent key and an array that ends early all give the same record as the plain text.
  EXPECT_EQ(json::from_text<PartType>(R"({"id":3,"name":"Resistor","total":12,"parentId":null})"), plain);
  EXPECT_EQ(json::from_text<PartType>(R"([3,"Resistor",12])"), plain);
  // Keys may come in any order; the array form relies on position.
  auto full =
      json::from_text<PartType>(R"({"infoKeys":["R","Tol"],"parentId":1,"total":2,"name":"C","id":4})");
  EXPECT_EQ(full, (PartType{4, "C", 2, 1, {"R", "Tol"}}));
  EXPECT_EQ(json::from_text<PartType>(json::to_text(*full)), full);
  EXPECT_EQ(json::to_text(*plain), R"({"id":3,"name":"Resistor","total":12,"parentId":null,"infoKeys":[]})");

  // The array may hold three to five elements. infoKeys can be absent but not null, whereas
  // parentId can be either.
  expect_reads<PartType>({
      {R"([3,"R",12,null])", nullptr},
      {R"([3,"R",12,null,["a"]])", nullptr},
      {R"({"id":3,"name":"R","total":1,"infoKeys":null})", "wrong type"},
      {R"({"id":3,"name":"R"})", "missing key \"total\""},
      {R"({"id":3,"id":3,"name":"R","total":1})", "duplicate key"},
      {R"([3,"R"])", "wrong array length"},
      {R"([3,"R",1,null,[],7])", "wrong array length"},
  });
}

TEST(NewPartTypeRecord, Reads) {
  EXPECT_EQ(json::from_text<NewPartType>(R"({"name":"R","info_keys":["a","b"]})"),
            (NewPartType{"R", {"a", "b"}}));
  EXPECT_EQ(json::from_text<NewPartType>(R"({"name":"R"})"), (NewPartType{"R", {}}));
  // The key here is info_keys, while PartType reads infoKeys. The other spelling is an unknown key
  // and is passed over like "comment", so the list stays empty without an error.
  EXPECT_EQ(json::from_text<NewPartType>(R"({"name":"R","infoKeys":["a"],"comment":1})"),
            (NewPartType{"R", {}}));
  EXPECT_EQ(json::from_text<NewPartType>(R"(["R"])"), (NewPartType{"R", {}}));
  expect_reads<NewPartType>({{R"({"info_keys":[]})", "missing key \"name\""}, {R"({"name":"R"} x)", ""}});
}

TEST(BatchResponseRecord, ReadsEveryKeyForm) {
  using Parts = BatchResponse<PartType, PartKey>;
  // The found part uses the array form of a record, and each missing key is a pair of name and
  // number.
  auto parts = json::from_text<Parts>(R"({"found":[[1,"R",0]],"missing":[["Resistor",12],["C",7]]})");
  ASSERT_TRUE(parts) << parts.error().message;
  EXPECT_EQ(parts->found.size(), 1u);
  EXPECT_EQ(parts->missing, (std::vector<PartKey>{{"Resistor", 12}, {"C", 7}}));
  // A pair needs exactly two elements, text first: one, three or swapped elements are refused. A
  // fault inside a found record refuses the whole response.
  expect_reads<Parts>({
      {R"({"found":[],"missing":[]})", nullptr},
      {R"([[],[]])", nullptr},
      {R"({"found":[]})", "missing key \"missing\""},
      {R"({"found":[],"missing":null})", "wrong type"},
      {R"({"found":[],"missing":[["R"]]})", "wrong array length"},
      {R"({"found":[],"missing":[["R",1,2]]})", "wrong array length"},
      {R"({"found":[],"missing":[[1,"R"]]})", "wrong type"},
      {R"({"found":[{"id":1}],"missing":[]})", "missing key"},
  });
  // The key type sets the range: 2147483647 is the largest int32_t, and one more is refused rather
  // than wrapped.
  expect_reads<BatchResponse<PartType, int32_t>>({
      {R"({"found":[],"missing":[2147483647]})", nullptr},
      {R"({"found":[],"missing":[2147483648]})", "out of range"},
  });
  auto versions =
      json::from_text<BatchResponse<PartType, VersionKey>>(R"({"found":[],"missing":[[4,"v2"]]})");
  ASSERT_TRUE(versions);
  EXPECT_EQ(versions->missing, (std::vector<VersionKey>{{4, "v2"}}));
  expect_reads<BatchResponse<PartType, std::string>>({
      {R"({"found":[],"missing":["SN1"]})", nullptr},
      {R"({"found":[],"missing":[1]})", "wrong type"},
  });
}

TEST(UserRecord, Reads) {
  auto u = json::from_text<User>(
      R"({"username":"al","first_name":"A","last_name":"L","email":"a@x","role":"AdminRole"})");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->role, UserRole::AdminRole);
  EXPECT_EQ(json::to_text(*u),
            R"({"username":"al","first_name":"A","last_name":"L","email":"a@x","role":"AdminRole"})");
  // A role reads from its name or from an object with that name as its single key and null as
  // value.
  EXPECT_EQ(json::from_text<User>(R"(["al","A","L","a@x",{"AdminRole":null}])"), u);
  // NumRoles is accepted by name like the other roles, so a parsed User can carry it.
  EXPECT_EQ(json::from_text<User>(R"(["al","A","L","a@x","NumRoles"])")->role, UserRole::NumRoles);
  expect_reads<User>({
      {R"(["al","A","L","a@x","adminrole"])", "unknown value \"adminrole\""},
      {R"(["al","A","L","a@x",2])", "wrong type"},
      {R"(["al","A","L","a@x",null])", "wrong type"},
      {R"(["al","A","L","a@x",["AdminRole"]])", "wrong type"},
      {R"(["al","A","L","a@x",{"AdminRole":null,"GuestRole":null}])", "one member"},
      {R"({"username":"al","firstName":"A","last_name":"L","email":"a@x","role":"GuestRole"})",
       "missing key \"first_name\""},
      {R"(["al","A","L","a@x"])", "wrong array length"},
  });
}

TEST(ApiTokenRecords, Read) {
  auto t =
      json::from_text<ApiTokenInfo>(R"({"label":"ci","tokenType":1,"createdAt":"2024-03-01T09:30:00Z"})");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->createdAt.to_rfc3339(), "2024-03-01T09:30:00Z");
  EXPECT_FALSE(t->expires);
  EXPECT_FALSE(t->revoked);
  EXPECT_FALSE(t->revokedAt);
  // 10:30 at +01:00 is 09:30 UTC, so both texts give the same instant. The fourth element is the
  // null for expires, which the array cannot leave out.
  EXPECT_EQ(json::from_text<ApiTokenInfo>(R"(["ci",1,"2024-03-01T10:30:00+01:00",null])"), t);
  // Four to six elements are read: the revocation fields may be dropped from the end, but three
  // elements are too few. Null is not taken for revoked, though the key may be absent.
  expect_reads<std::vector<ApiTokenInfo>>({
      {R"([["ci",1,"2024-03-01T09:30:00Z",null,true]])", nullptr},
      {R"([["ci",1,"2024-03-01T09:30:00Z",null,true,"2024-03-02T00:00:00Z"]])", nullptr},
      {R"([["ci",1,"2024-03-01T09:30:00Z"]])", "wrong array length"},
      {R"([{"label":"a","tokenType":1,"createdAt":"2024-03-01T09:30:00Z","revoked":null}])", "wrong type"},
      {R"([{"label":"a","tokenType":1,"createdAt":"2024-03-01T09:30:00Z"},{"label":"b","tokenType":1}])",
       "missing key \"createdAt\""},
  });
  // The same three values pass as an object and fail as an array, where the omitted member needs
  // its place.
  expect_reads<CreateApiTokenResponse>({
      {R"({"token":"s3cr3t","label":"ci","createdAt":"2024-03-01T09:30:00Z"})", nullptr},
      {R"(["s3cr3t","ci","2024-03-01T09:30:00Z"])", "wrong array length"},
  });
}

TEST(ClaimsRecord, Reads) {
  // Only exp is kept; the other claims are passed over, whatever their type.
  EXPECT_EQ(json::from_text<Claims>(R"({"sub":"a","iat":5,"roles":["x"],"exp":99})"), Claims{99});
  // The last number is 2^63, one above the largest signed 64-bit value.
  expect_reads<Claims>({
      {R"({"sub":"a"})", "missing key \"exp\""},
      {R"({"exp":1.5})", "wrong type"},
      {R"({"exp":"99"})", "wrong type"},
      {R"({"exp":9223372036854775808})", "out of range"},
  });
}

TEST(OidcRecords, Read) {
  auto m = json::from_text<AuthMethodsResponse>(
      R"({"password":true,"oidc":[{"name":"kc","loginUrl":"/l"},{"name":"gh","loginUrl":"/g","deviceFlowUrl":"/d"}]})");
  ASSERT_TRUE(m);
  // Stops here on a wrong size, since the lines below index both entries.
  ASSERT_EQ(m->oidc.size(), 2u);
  EXPECT_FALSE(m->oidc[0].deviceFlowUrl);
  EXPECT_EQ(m->oidc[1].deviceFlowUrl, "/d");
  expect_reads<AuthMethodsResponse>({
      {R"({"password":false,"oidc":[]})", nullptr},
      {R"({"password":false})", "missing key \"oidc\""},
  });
  expect_reads<LoginInitResponse>(
      {{R"({"authUrl":"https://idp/x","state":"s"})", nullptr}, {R"(["u"])", "length"}});
  // The lifetime is the largest unsigned 64-bit number and must survive exactly, which a detour
  // through a double would not allow.
  auto d = json::from_text<DeviceInitResponse>(
      R"({"deviceCode":"d","userCode":"u","verificationUri":"v","expiresIn":18446744073709551615,"interval":5})");
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->verificationUriComplete);
  EXPECT_EQ(d->expiresIn, UINT64_MAX);
  // A negative number is out of range for these unsigned fields, while 5.0 is the wrong type
  // although it is whole.
  expect_reads<DeviceInitResponse>({
      {R"({"deviceCode":"d","userCode":"u","verificationUri":"v","expiresIn":0,"interval":-5})",
       "out of range"},
      {R"({"deviceCode":"d","userCode":"u","verificationUri":"v","expiresIn":0,"interval":5.0})",
       "wrong type"},
  });
}

TEST(ContainerAndSensorTypes, Read) {
  EXPECT_EQ(json::from_text<ContainerType>(R"({"id":1,"productName":"Box","nX":4,"nY":2})"),
            (ContainerType{1, "Box", 4, 2}));
  // One list may mix the object and the array form.
  EXPECT_EQ(json::from_text<std::vector<SensorType>>(R"([{"id":1,"name":"Scale"},[2,"Tag"]])")->size(), 2u);
  expect_reads<ContainerType>({
      {R"({"id":1,"productName":"Box","nX":4})", "missing key \"nY\""},
      {R"({"id":1,"productName":"Box","nX":3.0,"nY":2})", "wrong type"},
      {R"([1,"Box",4])", "wrong array length"},
  });
  expect_reads<SensorType>({{R"({"id":1})", "missing key \"name\""}});
}

// Idle carries no message and may be a bare string or an object with null. Running and error must
// be objects with a text, so the bare names are refused for them.
TEST(WorkerStatusRecord, ReadsEveryState) {
  using Kind = WorkerState::Kind;
  struct StateCase {
    const char* state;
    Kind kind;
    const char* message;
  } ok[] = {
      {R"("idle")", Kind::Idle, ""},
      {R"({"idle":null})", Kind::Idle, ""},
      {R"({"running":"sync 3/8"})", Kind::Running, "sync 3/8"},
      {R"({"error":"timeout"})", Kind::Error, "timeout"},
  };
  for (const auto& c : ok) {
    auto w = json::from_text<WorkerStatus>(std::string(R"({"name":"sync","state":)") + c.state + "}");
    ASSERT_TRUE(w) << c.state << ": " << w.error().message;
    EXPECT_EQ(w->state, (WorkerState{c.kind, c.message}));
    EXPECT_FALSE(w->lastStarted);
    // Whichever form was read, the written state must read back as the same value.
    EXPECT_EQ(json::from_text<WorkerState>(json::to_text(w->state)), w->state);
  }
  // The refusals cover a missing or wrongly typed message, unknown names (case counts, and control
  // characters are quoted escaped), and objects without exactly one member.
  expect_reads<WorkerStatus>({
      {R"({"name":"w","state":"running"})", "wrong type"},
      {R"({"name":"w","state":"error"})", "wrong type"},
      {R"({"name":"w","state":{"error":null}})", "wrong type"},
      {R"({"name":"w","state":{"running":5}})", "wrong type"},
      {R"({"name":"w","state":{"idle":"x"}})", "wrong type"},
      {R"({"name":"w","state":{"paused":null}})",
       R"(unknown value "paused", expected one of "idle", "running", "error")"},
      {R"({"name":"w","state":"Idle"})", "unknown value \"Idle\""},
      {R"({"name":"w","state":"Idle\u0007"})", R"(unknown value "Idle\u0007")"},
      {R"({"name":"w","state":{"idle":null,"error":"x"}})", "one member"},
      {R"({"name":"w","state":{}})", "one member"},
      {R"({"name":"w","state":1})", "wrong type"},
      {R"({"name":"w","state":["idle"]})", "wrong type"},
      {R"({"name":"w","state":null})", "wrong type"},
      {R"(["w","idle",null])", "wrong array length"},
  });
  // The two times are kept as plain text and not checked, unlike the token times above, which are
  // parsed.
  auto times = json::from_text<WorkerStatus>(R"(["w","idle","not a time","2024"])");
  ASSERT_TRUE(times);
  EXPECT_EQ(times->lastStarted, "not a time");
  EXPECT_EQ(times->lastCompleted, "2024");
  // One bad state refuses the whole list; the valid first entry is not returned on its own.
  auto list =
      json::from_text<std::vector<WorkerStatus>>(R"([{"name":"a","state":"idle"},{"name":"b","state":"x"}])");
  EXPECT_FALSE(list);
}

}  // namespace
}  // namespace qm::api
