/**
 * Signing out from the application header. The device signs out locally whatever the server
 * says (offline included).
 */
import { LOGOUT } from '../../api';
import { LEGACY_PATHS } from '../router/paths';
import type { SignInFlowDeps } from './flowDeps';

export async function signOut(deps: SignInFlowDeps): Promise<void> {
  const { client, store, services } = deps;
  try {
    await client.mutate({ mutation: LOGOUT });
  } catch (error) {
    console.warn('[signIn] máy chủ chưa nhận lệnh đăng xuất', error);
  }
  try {
    await services.setToken(null);
  } catch (error) {
    console.warn('[signIn] không xoá được mã phiên', error);
  }
  store.reset();
  deps.forgetJoinLink();
  try {
    await client.clearStore();
  } catch (error) {
    console.warn('[signIn] không xoá được bộ nhớ đệm', error);
  }
  await deps.navigate(LEGACY_PATHS.login);
}
