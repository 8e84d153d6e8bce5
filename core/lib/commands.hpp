// The bodies of the commands, one function per command name.
#pragma once

#include "core/lib/command_call.hpp"

namespace marlin::lib::commands {

void login(CommandCall& call);
void login_2fa(CommandCall& call);
void logout(CommandCall& call);
void get_me(CommandCall& call);
void get_accounts(CommandCall& call);
void restore_session(CommandCall& call);
void open_web(CommandCall& call);
void get_status(CommandCall& call);
void get_news_image(CommandCall& call);
void open_news(CommandCall& call);
void check_launcher_update(CommandCall& call);
void install_launcher_update(CommandCall& call);
void launcher_update_status(CommandCall& call);
void launcher_info(CommandCall& call);
void set_language(CommandCall& call);
void set_discord_presence(CommandCall& call);
void set_start_with_windows(CommandCall& call);
void third_party_licenses(CommandCall& call);
void remember_account(CommandCall& call);
void game_settings(CommandCall& call);
// Cancelling the folder dialog answers null, not an error, so a caller has to tell null from a
// settings record.
void choose_game_folder(CommandCall& call);
// Changes the settings held by TestClient's manager, the ones test_client_settings returns, and
// not those game_settings returns; set_low_spec_textures does the same.
void set_close_on_play(CommandCall& call);
void set_low_spec_textures(CommandCall& call);
void update_client(CommandCall& call);
void assess_client(CommandCall& call);
void update_status(CommandCall& call);
void pause_update(CommandCall& call);
void launch_status(CommandCall& call);
void play(CommandCall& call);
void test_client_settings(CommandCall& call);
void choose_test_client_folder(CommandCall& call);
void test_client_update(CommandCall& call);
void test_client_status(CommandCall& call);
void test_client_pause(CommandCall& call);
// Moves from `call` once the parameters are read, and the answer may come after this function has
// returned, so the caller must not use the call afterwards.
void test_client_play(CommandCall& call);

}  // namespace marlin::lib::commands
