#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Writes a baresip configuration for one side of a direct call (no
# registrar): a sine tone and a test picture as the sources, files as the
# sinks, Opus and VP8, RTCP on its own port, and an account that answers at
# once. Usage: baresip_config.sh DIR USER ADDRESS
set -euo pipefail
dir=$1 user=$2 address=$3
mkdir -p "$dir"
cat >"$dir/config" <<CONFIG
poll_method epoll
sip_listen $address:5060
audio_player aufile,/dev/null
audio_source ausine,440
audio_alert aufile,/dev/null
video_source fakevideo,nil
video_display fakevideo,nil
video_size 320x240
video_fps 15
rtcp_mux no
module_path /usr/lib/baresip/modules
module g711.so
module opus.so
module vp8.so
module ausine.so
module aufile.so
module fakevideo.so
module_app account.so
module_app menu.so
CONFIG
echo "<sip:$user@$address>;regint=0;answermode=auto;audio_codecs=opus/48000/2;video_codecs=vp8" >"$dir/accounts"
: >"$dir/contacts"
