// A finished Microsoft sign-in, as every page takes it: the account record is saved
// and the sign-in window closed before the page goes on.
import { closeAuthWindow, logFrontend, saveAuthInfo } from "../api/api";
import type { Account } from "../config/config";
import { errorText } from "../core-errors/coreErrors";
import type { SignInData } from "./messages";

export interface SignInOutcome {
  /** The record is saved and the window closed. */
  signedIn: (account: Account) => void | Promise<void>;
  /** Saving the record failed; nothing was stored. */
  saveFailed: (text: string) => void;
}

export function signedInAccount(data: SignInData): Account {
  return {
    player_name: data.profile?.name,
    player_uuid: data.profile?.id,
    access_token: data.mclc?.access_token,
  };
}

export async function finishSignIn(data: SignInData, outcome: SignInOutcome): Promise<void> {
  logFrontend("Login success received. Saving auth info...");
  try {
    await saveAuthInfo(JSON.stringify(data));
  } catch (e) {
    logFrontend("Failed to save auth info: " + errorText(e));
    outcome.saveFailed(errorText(e));
    return;
  }
  logFrontend("Auth info saved. Closing auth window...");
  await closeAuthWindow().catch(() => {});
  await outcome.signedIn(signedInAccount(data));
}
