#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/user.hpp"
#include "app/background.hpp"
#include "settings/settings.hpp"
#include "ui/ui_element.hpp"
#include "ui/views.hpp"
#include "ui_probe.hpp"
#include "view_test_support.hpp"

namespace {

using namespace view_test;
using qm::api::UserRole;

qm::api::User make_user(std::string name, UserRole role) {
  qm::api::User u;
  u.username = std::move(name);
  u.first_name = "First";
  u.last_name = "Last";
  u.email = u.username + "@example.com";
  u.role = role;
  return u;
}

class UsersView : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    settings_.set_user_username("root");
    fake::core().cache_check_login = [this](DataCache**) { return logged_in_; };
    fake::core().cache_get_user = [](DataCache**, const char* name) -> User** {
      const std::string n(name);
      if (n == "root") return fake::cell<User>(make_user("root", UserRole::AdminRole));
      if (n == "ann") return fake::cell<User>(make_user("ann", UserRole::DefaultRole));  // may read herself
      return nullptr;
    };
    fake::core().cache_get_all_users = [this](DataCache**, User**** out) {
      std::vector<qm::api::User> users;
      for (const std::string& name : users_)
        users.push_back(make_user(name, name == "eve" ? UserRole::NumRoles : UserRole::DefaultRole));
      return fake::hand_out<User>(users, out);
    };
  }
  // A frame of the view once the reads the frames before it started ended (the users are read off the UI
  // thread): what the program shows once they answered.
  void Show() {
    background().drain();
    show_users_view(cache_, &settings_, ImVec2(1200, 700));
  }

  bool logged_in_ = true;
  std::vector<std::string> users_{"bob", "eve"};  // the server's users, as the list is read
  QMSettings settings_{"/nonexistent/settings.toml"};
};

TEST_F(UsersView, AdminCheckIsMadeAgainWhenTheLoginOrTheUserChanges) {
  logged_in_ = false;  // drawn before the login: nothing to check yet
  settings_.set_user_username("ann");
  UiDriver ui([&] { Show(); });
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("Insufficient Permissions"));
  EXPECT_EQ(fake::core().calls<&cache_get_user>(), 0u);

  logged_in_ = true;  // a user who is no administrator
  ui.Frames(3);
  EXPECT_TRUE(ui.HasText("You must be an admin to manage users."));
  EXPECT_EQ(fake::core().calls<&cache_get_user>(), 1u);
  EXPECT_EQ(fake::core().calls<&cache_get_all_users>(), 0u);

  settings_.set_user_username("root");  // another user logs in
  ui.Frames(3);
  EXPECT_EQ(fake::core().calls<&cache_get_user>(), 2u);
  EXPECT_FALSE(ui.HasText("Insufficient Permissions"));
  EXPECT_EQ(fake::core().calls<&cache_get_all_users>(), 1u);  // loaded once
  EXPECT_TRUE(ui.HasText("bob@example.com"));
  EXPECT_EQ(ui.CountText("Unknown"), 1);  // eve's role 3
  EXPECT_NE(ui.FindIn(0, "Password"), nullptr);
  EXPECT_EQ(ui.FindIn(0, "Delete"), nullptr);  // nothing could back it
}

TEST_F(UsersView, PasswordChangeNeedsAllThreeWithAMatchingConfirmationAndWipesThem) {
  fake::core().cache_change_user_password = [](DataCache**, const char*, const char*, const char*) {
    return true;
  };
  UiDriver ui([&] { Show(); });
  ui.Frames(2);
  ui.ClickItem(*ui.FindIn(0, "Password"));
  ui.Frames(2);
  const ProbeItem* save = ui.Find("Save");
  ASSERT_NE(save, nullptr);
  EXPECT_TRUE(save->disabled);
  for (const char* m :
       {"Old password is required", "New password is required", "Confirm password is required"})
    EXPECT_EQ(ui.FindText(m)->colour, U32(QM_STATUS_DANGER)) << m;

  struct Step {
    const char* field;
    const char* text;
    const char* message;  // the confirmation's message, if any
    bool enabled;
  };
  const Step steps[] = {
      {"New Password", "s3cret-new", "Confirm password is required", false},
      {"Confirm Password", "s3cret-nex", "Passwords do not match", false},
      {"Confirm Password", "s3cret-new", nullptr, false},  // the old password is missing
      {"Old Password", "s3cret-old", nullptr, true},
  };
  for (const Step& s : steps) {
    ui.Type(s.field, s.text);
    ui.Frame();
    if (s.message != nullptr) {
      EXPECT_TRUE(ui.HasText(s.message)) << s.text;
    }
    EXPECT_FALSE(ui.HasText("Passwords do not match") && s.message == nullptr) << s.text;
    EXPECT_EQ(ui.Find("Save")->disabled, !s.enabled) << s.text;
  }
  ui.Click("Save");
  ui.Frame();
  auto [c, name, old_pw, new_pw] = *fake::core().last<&cache_change_user_password>();
  EXPECT_EQ(name, "bob");
  EXPECT_EQ(old_pw, "s3cret-old");
  EXPECT_EQ(new_pw, "s3cret-new");
  EXPECT_EQ(ui.Find("Save"), nullptr);  // closed

  // Nothing of the passwords is left in the GUI's copy of the field edited last.
  const ImGuiInputTextState& state = GImGui->InputTextState;
  const std::string kept_a(state.TextA.Data ? state.TextA.Data : "",
                           state.TextA.Data ? state.TextA.Capacity : 0);
  const std::string kept_initial(state.InitialTextA.Data ? state.InitialTextA.Data : "",
                                 state.InitialTextA.Data ? state.InitialTextA.Capacity : 0);
  for (const std::string& kept : {kept_a, kept_initial}) EXPECT_EQ(kept.find("s3cret"), std::string::npos);
  for (int i = 0; i < state.TextW.Capacity; i++) EXPECT_EQ(state.TextW.Data[i], 0) << i;

  // Opened again, the form is empty.
  ui.ClickItem(*ui.FindIn(0, "Password"));
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("Old password is required"));
  EXPECT_TRUE(ui.HasText("Confirm password is required"));
}

TEST_F(UsersView, CreateNeedsNameEmailAndPasswordAndAFailureKeepsTheForm) {
  UiDriver ui([&] { Show(); });
  ui.Frames(2);
  ui.Click("Create User");
  ui.Frames(2);
  ui.Type("Username", "carl");
  ui.Type("Email", "carl@example.com");
  EXPECT_TRUE(ui.Find("Create")->disabled);
  EXPECT_TRUE(ui.HasText("Password is required"));
  ui.Type("Password", "pw");
  EXPECT_FALSE(ui.Find("Create")->disabled);
  ui.Click("Create");
  ui.Frame();
  EXPECT_TRUE(ui.HasText("Could not create user carl"));
  auto [c, name, email, first, last, password, role] = *fake::core().last<&cache_create_user>();
  EXPECT_EQ(name, "carl");
  EXPECT_EQ(role, 1);
  EXPECT_FALSE(ui.Find("Create")->disabled);  // the texts stayed
  EXPECT_TRUE(ui.HasText("carl@example.com"));
  ui.Click("Cancel");
  ui.Frame();
  EXPECT_EQ(ui.Find("Create"), nullptr);
}

// A user created closes the modal without a frame that shows it emptied (its fields blank, each with its
// "is required"); the form is empty when it opens again.
TEST_F(UsersView, ACreatedUserClosesTheModalWithoutShowingItEmptied) {
  fake::core().cache_create_user = [](DataCache**, const char*, const char*, const char*, const char*,
                                      const char*, int32_t) { return true; };
  UiDriver ui([&] { Show(); });
  ui.Frames(2);
  ui.Click("Create User");
  ui.Frames(2);
  ui.Type("Username", "carl");
  ui.Type("Email", "carl@example.com");
  ui.Type("Password", "pw");
  int emptied = 0;
  ui.AfterEachFrame([&](const ProbeFrame& frame) {
    emptied +=
        frame.FindText("Username is required") != nullptr || frame.FindText("Email is required") != nullptr;
  });
  ui.Click("Create");
  ui.Frames(3);
  ui.AfterEachFrame(nullptr);
  EXPECT_EQ(fake::core().calls<&cache_create_user>(), 1u);
  EXPECT_EQ(ui.Find("Create"), nullptr);  // closed
  EXPECT_EQ(emptied, 0);
  ui.Click("Create User");
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("Username is required"));  // opened again, empty
  EXPECT_FALSE(ui.HasText("carl@example.com"));
}

// The user whose row's button was pressed is kept by name: a list read again with a user added before them
// leaves the modal theirs, and once they are no longer in the list the modal closes and the view says so.
TEST_F(UsersView, TheChosenUserIsKeptByNameAcrossAListReadAgain) {
  fake::core().cache_update_user_role = [](DataCache**, const char*, int32_t) { return true; };
  UiDriver ui([&] { Show(); });
  ui.Frames(2);
  ui.ClickItem(*ui.FindIn(0, "Role##action"));  // bob's
  ui.Frames(2);
  ASSERT_NE(ui.Find("Save"), nullptr);

  users_ = {"adam", "bob", "eve"};
  vk::note_edit();  // the list is read again, with a user before bob
  ui.Frames(3);
  ASSERT_TRUE(ui.Click("Save"));
  writes().drain();
  ui.Frames(2);
  ASSERT_EQ(fake::core().calls<&cache_update_user_role>(), 1u);
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_update_user_role>()), "bob");

  ui.ClickItem(*ui.FindIn(2, "Password"));  // eve's
  ui.Frames(2);
  ASSERT_NE(ui.Find("Old Password"), nullptr);
  users_ = {"adam", "bob"};
  vk::note_edit();
  ui.Frames(3);
  EXPECT_EQ(ui.Find("Old Password"), nullptr);  // the modal for eve closed
  EXPECT_TRUE(ui.HasText("User \"eve\" is no longer in the list: choose again"));
  ui.ClickItem(*ui.FindIn(0, "Password"));  // another choice: the line goes
  ui.Frames(2);
  EXPECT_FALSE(ui.HasText("is no longer in the list"));
}

// The fields of a form stay where they are while the user types: a required field's message goes, and the
// confirmation's changes, but their lines stay, so that a click aimed at a field lands in it.
TEST_F(UsersView, FieldsStayWhereTheyAreWhileTheUserTypes) {
  struct Form {
    const char* open;  // the button that opens it: the view's, or the first row's
    std::vector<const char*> fields;
    std::vector<std::pair<const char*, const char*>> typed;  // in this order
  };
  const Form forms[] = {
      {"Create User",
       {"Username", "Email", "First Name", "Last Name", "Password", "Create"},
       {{"Username", "carl"},
        {"Email", "carl@example.com"},
        {"First Name", "Carl"},
        {"Password", "pw"},
        {"Username", ""}}},
      {"Password",
       {"Old Password", "New Password", "Confirm Password", "Save"},
       {{"New Password", "n3w"},
        {"Confirm Password", "n3x"},
        {"Confirm Password", "n3w"},
        {"Old Password", "0ld"}}},
      {"Edit", {"First Name", "Last Name", "Email", "Save"}, {{"Email", ""}, {"Email", "bob@example.org"}}},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.open);
    UiDriver ui([&] { Show(); });
    ui.Frames(2);
    const ProbeItem* opener = ui.FindIn(0, form.open);
    ASSERT_TRUE(opener != nullptr ? ui.ClickItem(*opener) : ui.Click(form.open));
    ui.Frames(2);
    auto where = [&] {
      std::vector<ImRect> rects;
      for (const char* field : form.fields) {
        const ProbeItem* item = ui.Find(field);
        rects.push_back(item != nullptr ? item->rect : ImRect());
      }
      return rects;
    };
    const std::vector<ImRect> before = where();
    for (const auto& [field, text] : form.typed) {
      SCOPED_TRACE(field);
      ASSERT_TRUE(ui.Type(field, text));
      const std::vector<ImRect> now = where();
      for (size_t i = 0; i < form.fields.size(); i++) {
        EXPECT_EQ(now[i].Min.x, before[i].Min.x) << form.fields[i];
        EXPECT_EQ(now[i].Min.y, before[i].Min.y) << form.fields[i];
      }
    }
    ui.Click("Cancel");
  }
}

}  // namespace
